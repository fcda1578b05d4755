// SPDX-License-Identifier: GPL-3.0-or-later
// Every window's labels, buttons, menus and tips in the language the run
// asks for (CTest runs these cases under LANGUAGE=fr and LANGUAGE=en, and
// the French ones at 2x too): no English left in French, none of the French
// in English, access keys that differ within a menu or a window, and no text
// cut off.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "WindowsTestSupport.h"
#include "base/Language.h"
#include "desktop/About.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/ConsoleWiring.h"
#include "desktop/FormHelp.h"
#include "desktop/FormLog.h"
#include "desktop/SettingsWindow.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

// Words a French window may show as they are in English: names, protocols,
// the file names, and the words both languages write alike.
const std::set<QString> kWordsThatStay = {
    // Names, protocols and kinds of file.
    "quorvel", "zeb", "ftp", "ftpes", "ftps", "sftp", "tls", "ip", "ipv4", "ipv6", "url", "http",
    "https", "pem", "crt", "cer", "ca", "ok",
    // The files' names and the examples' (a URL, an address).
    "ip_actu", "ip_actu6", "php", "www", "example", "org", "ip_check", "db8",
    // Written alike in both languages.
    "options", "notifications", "test", "page", "port", "passive", "active", "a", "type",
    "interface", "source", "machine",
    // The router protocols and the examples of an interface identifier.
    "upnp", "igd", "nat", "pmp", "pppoe", "9abc", "def0",
    // The DNS targets: protocols, record and key terms, the examples' names.
    "dns", "dyndns2", "ttl", "base64", "zone", "secret", "ns1", "home"};

// The windows' English texts and their French translations, from the catalogue.
struct Catalogue {
    std::set<QString> english;
    std::set<QString> frenchOnly;  // translations that differ from their English
    std::set<QString> englishWords;
};

QString Shown(QString text) {
    // The access key's mark is not shown.
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(u'&')
        .replace(u'\x01', u'&');
}

QStringList Words(const QString& text) {
    QStringList words;
    // Letters, digits and underscores: IPv4 and IP_Actu6 are one word each;
    // a number is no word.
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}_]+"));
    static const QRegularExpression number(QStringLiteral("^\\p{N}+$"));
    for (auto match = word.globalMatch(Shown(text)); match.hasNext();) {
        const QString found = match.next().captured().toLower();
        if (!number.match(found).hasMatch()) {
            words << found;
        }
    }
    return words;
}

const Catalogue& ReadCatalogue() {
    static const Catalogue catalogue = [] {
        Catalogue read;
        QFile file(QStringLiteral(QUORVEL_SOURCE_DIR "/translations/quorvel_fr.ts"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString source;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) {
                continue;
            }
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
                read.english.insert(source);
                for (const QString& w : Words(source)) {
                    read.englishWords.insert(w);
                }
            } else if (xml.name() == QLatin1String("translation")) {
                const QString translation = xml.readElementText();
                if (translation != source) {
                    read.frenchOnly.insert(translation);
                }
            }
        }
        return read;
    }();
    return catalogue;
}

bool French() {
    return ProgramLanguage() == "fr";
}

QString PlainOf(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

struct ShownText {
    QString where;
    QString text;
};

// Every text a user reads in root and its menus, but the contents of text
// boxes (the log, the read-me) and of the fields a user fills in.
std::vector<ShownText> TextsOf(QWidget* root) {
    std::vector<ShownText> texts;
    auto add = [&texts](const QObject* from, const QString& text) {
        if (!text.trimmed().isEmpty()) {
            texts.push_back(
                {from->objectName() + " (" + from->metaObject()->className() + ")", PlainOf(text)});
        }
    };
    add(root, root->windowTitle());
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        add(widget, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            add(label, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(button, button->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            add(box, box->title());
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            add(line, line->placeholderText());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i) {
                add(combo, combo->itemText(i));
            }
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            add(menu, menu->title());
        }
    }
    for (QAction* action : root->findChildren<QAction*>()) {
        if (!action->isSeparator()) {
            add(action, action->text());
        }
    }
    return texts;
}

void ExpectInTheRunsLanguage(QWidget* root) {
    SCOPED_TRACE(root->objectName().toStdString());
    const Catalogue& catalogue = ReadCatalogue();
    const std::vector<ShownText> texts = TextsOf(root);
    ASSERT_FALSE(texts.empty());
    for (const ShownText& shown : texts) {
        SCOPED_TRACE((shown.where + ": " + shown.text).toStdString());
        if (French()) {
            for (const QString& word : Words(shown.text)) {
                EXPECT_FALSE(catalogue.englishWords.count(word) != 0 &&
                             kWordsThatStay.count(word) == 0)
                    << "English word \"" << word.toStdString() << "\"";
            }
            // Typography: the no-break space before the high marks.
            static const QRegularExpression plainSpace(QStringLiteral(" [:;?!](\\s|$)"));
            EXPECT_FALSE(plainSpace.match(shown.text).hasMatch()) << "a plain space before a mark";
            EXPECT_FALSE(shown.text.contains(u'\'')) << "a straight apostrophe";
        } else {
            EXPECT_EQ(catalogue.frenchOnly.count(shown.text), 0u) << "French in English";
        }
    }
}

// Within one menu, or among the labels and buttons of one window, no two
// access keys alike.
void ExpectAccessKeysApart(QWidget* root) {
    SCOPED_TRACE(root->objectName().toStdString());
    auto keyOf = [](const QString& text) -> QString {
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
        return at < 0 ? QString() : text.mid(at + 1, 1).toLower();
    };
    auto apart = [&keyOf](const QStringList& texts, const std::string& where) {
        std::map<QString, QString> seen;
        for (const QString& text : texts) {
            const QString key = keyOf(text);
            if (key.isEmpty()) {
                continue;
            }
            auto [it, fresh] = seen.emplace(key, text);
            EXPECT_TRUE(fresh) << where << ": " << text.toStdString() << " and "
                               << it->second.toStdString() << " share the key "
                               << key.toStdString();
        }
    };
    for (QMenu* menu : root->findChildren<QMenu*>()) {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        apart(texts, "menu " + menu->objectName().toStdString());
    }
    if (auto* window = qobject_cast<QMainWindow*>(root)) {
        QStringList bar;
        for (QAction* action : window->menuBar()->actions()) {
            bar << action->text();
        }
        apart(bar, "menu bar");
    }
    QStringList controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            controls << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            controls << button->text();
        }
    }
    apart(controls, "window");
}

// Each one-line label, button and frame title shows its whole text.
void ExpectNothingCutOff(QWidget* root) {
    SCOPED_TRACE(root->objectName().toStdString());
    QCoreApplication::processEvents();
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root)) {
            continue;
        }
        const QFontMetrics metrics = widget->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->wordWrap()) {
            for (const QString& line : PlainOf(Shown(label->text())).split(u'\n')) {
                EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width())
                    << label->objectName().toStdString() << ": " << line.toStdString();
            }
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect room =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            EXPECT_LE(metrics.horizontalAdvance(Shown(button->text())), room.width())
                << button->objectName().toStdString() << ": " << button->text().toStdString();
        } else if (auto* check = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_GE(check->width(), check->sizeHint().width())
                << check->objectName().toStdString() << ": " << check->text().toStdString();
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_LE(metrics.horizontalAdvance(Shown(box->title())), box->width() - 8)
                << box->objectName().toStdString() << ": " << box->title().toStdString();
        }
    }
}

void ExpectWholeWindow(QWidget* root) {
    ExpectInTheRunsLanguage(root);
    ExpectAccessKeysApart(root);
    ExpectNothingCutOff(root);
}

SettingsWriteOutcome AcceptAll(const ConnectionSettings&) {
    return {true, {}, SettingsField::None};
}

TEST(WindowsInLanguage, TheConsoleItsMenusAndTheTrayMenu) {
    EnsureApplication();
    TempDir dir;
    ConsoleWindow window;
    window.setObjectName("FormConsole");
    ConsoleRig fakes{dir.path(), "quorvel", RigPorts{.window = &window}};
    WireConsoleWindow(fakes.console, window);
    window.ensureBuilt();
    fakes.writeSettings(SettingsWith("TTimer=10\r\nMinimize=Faux\r\n"));
    fakes.console.Load();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ExpectWholeWindow(&window);
    auto* start = window.findChild<QPushButton*>("CommandStart");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), French() ? "Marche" : "Start");

    // Checking: the button and the last test's line as they read then.
    fakes.internet.fetches = {FetchResult{true, "203.0.113.7", {}}};
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return fakes.console.checkingOn(); }));
    EXPECT_EQ(start->text(), French() ? QString::fromUtf8("Arrêt") : QString("Stop"));
    const QString lastTest = window.findChild<QLabel*>("LabelLast")->text();
    EXPECT_TRUE(lastTest.startsWith(French() ? "Dernier test\n" : "Last test\n"))
        << lastTest.toStdString();
    ExpectWholeWindow(&window);
}

TEST(WindowsInLanguage, TheSettingsWindow) {
    EnsureApplication();
    FakeInternet answers;
    SettingsWindow window(answers, answers, AcceptAll);
    window.setObjectName("SettingsWindow");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ExpectWholeWindow(&window);
}

TEST(WindowsInLanguage, TheLogHelpAndAboutWindows) {
    EnsureApplication();
    TempDir dir;
    FormLog log(dir.file("quorvel Log.txt"), LogView{});
    log.setObjectName("FormLog");
    log.show();
    ExpectWholeWindow(&log);
    RecordingOpener opener;
    auto* about = new About(&opener);
    about->setObjectName("About");
    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    ExpectWholeWindow(about);
    about->close();

    // The read-me in the run's language where there is one, the English one
    // where not.
    WriteFileBytes(dir.file("Readme.txt"), "The read-me.\r\n");
    {
        FormHelp help(dir.file("Readme.txt"));
        help.setObjectName("FormHelp");
        ExpectWholeWindow(&help);
        EXPECT_EQ(help.findChild<QPlainTextEdit*>()->toPlainText(), "The read-me.\n");
    }
    WriteFileBytes(dir.file("Readme.fr.txt"), "Le lisez-moi.\r\n");
    FormHelp help(dir.file("Readme.txt"));
    EXPECT_EQ(help.findChild<QPlainTextEdit*>()->toPlainText(),
              French() ? "Le lisez-moi.\n" : "The read-me.\n");
}

// The shipped read-mes: the French one shows whole in the help window, and
// keeps the log's and the settings file's words as they are.
TEST(WindowsInLanguage, TheShippedReadMes) {
    const std::string french =
        ReadFileOrEmpty(std::string(QUORVEL_SOURCE_DIR) + "/resources/Readme.fr.txt");
    ASSERT_FALSE(french.empty());
    for (const char* data :
         {"Transfert OK", "Erreur transfert !", "Erreur HTTP", "\"Start : \"", "Quorvel - OFF",
          "Quorvel - ON", "Vrai", "Faux", "Remote file", "Domain Name", "FTP directory",
          "Start Auto", "Save Log", "TTimer", "IP_Actu.php", "quorvel Log.txt"}) {
        const std::string word = std::string(data) == "\"Start : \"" ? "Start :" : data;
        EXPECT_NE(french.find(word), std::string::npos) << data;
    }
}

}  // namespace
