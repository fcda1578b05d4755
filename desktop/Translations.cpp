// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "base/Language.h"

// Loads up to two catalogues for the program's language, each a child of the application so that
// it lasts as long; only the windows' own decides the result.
bool InstallTranslations(QCoreApplication& application) {
    const QString language = QString::fromStdString(ProgramLanguage());
    if (language == QLatin1String(kShippedLanguages.front().data(),
                                  static_cast<qsizetype>(kShippedLanguages.front().size()))) {
        return true;
    }
    // Qt's own catalogue first: a text of ours wins over Qt's.
    auto* qt = new QTranslator(&application);
    if (qt->load(QStringLiteral("qtbase_") + language,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    } else {
        // Qt's texts then stay in their source language, which does not count as failure.
        delete qt;
    }
    auto* ours = new QTranslator(&application);
    if (!ours->load(QStringLiteral(":/i18n/quorvel_") + language)) {
        delete ours;
        // Qt's catalogue, if it loaded, stays installed, so false can still leave standard dialogs
        // translated.
        return false;
    }
    QCoreApplication::installTranslator(ours);
    return true;
}
