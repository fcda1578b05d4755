#include "app/ServiceModes.h"

#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include "app/FirstRun.h"
#include "app/RunOnChange.h"
#include "base/FileIO.h"
#include "net/AddressFamily.h"
#include "net/CheckPipeline.h"
#include "config/Ipv6Suffix.h"
#include "net/TransferCause.h"
#include "net/detectIPphp.h"

namespace {

// detail's outside parts (a cause's server reply, a URL, a path) are made
// visible where they are put in, each once; what slipped through is escaped
// here without escaping those a second time.
std::string Verdict(std::string_view step, bool ok, std::string_view detail) {
    std::string line = std::string(step) + (ok ? ": ok" : ": FAILED");
    if (!detail.empty()) {
        line += " - " + EscapeControls(detail);
    }
    return line;
}

// A value of the settings or a path as a verdict shows it: whole, escaped.
std::string Shown(std::string_view text) {
    return EscapeVisible(text, text.size());
}

// Why url, the [HTTP] key named key, cannot be fetched; "" when it can.
std::string PageUrlProblem(const char* key, const char* label, const std::string& url) {
    if (!IsWebPageUrl(url)) {
        return std::string("[HTTP] ") + key + " must start with http:// or https://";
    }
    return SettingValueProblem(label, url);
}

std::optional<std::vector<KernelAddress>> ReadKernelAddressesNow(std::string* cause) {
    return ReadKernelAddresses(cause);
}

}  // namespace

std::string JournalLine(std::string_view entry) {
    // "Transfert OK\r\n12/22/26  07:00:00 - IP = 203.0.113.7" becomes
    // "Transfert OK - 12/22/26  07:00:00 - IP = 203.0.113.7".
    std::string joined;
    const std::size_t end = entry.find("\r\n");
    if (end == std::string_view::npos) {
        joined = entry;
    } else {
        std::string_view head = entry.substr(0, end);
        while (!head.empty() && (head.back() == ' ' || head.back() == ':')) {
            head.remove_suffix(1);
        }
        joined = std::string(head) + " - " + std::string(entry.substr(end + 2));
    }
    return EscapeVisible(joined, joined.size());
}

std::string SettingsJudgement::cause() const {
    if (!fileFound) {
        return "no settings file " + Shown(path) +
               ". Create it: start quorvel on the desktop and fill in its settings window, or "
               "write it with [HTTP] Remote file (your check page's URL) and [FTP] Domain Name, "
               "Login, Password and FTP directory (quorvel --once writes one with placeholders "
               "to replace)";
    }
    if (!pageProblem.empty() && pageProblem == ftpProblem) {
        return pageProblem;  // one fault of the whole file, such as one that cannot be read
    }
    if (NamesNoConnection(settings.connection)) {
        return Shown(path) +
               " names neither the check page nor the FTP server. Fill in [HTTP] Remote file "
               "(your check page's URL) and [FTP] Domain Name, Login, Password and FTP "
               "directory, or start quorvel on the desktop and use its settings window "
               "(Options, Settings...)";
    }
    if (!pageProblem.empty() && !ftpProblem.empty()) {
        return pageProblem + "; and " + ftpProblem;
    }
    if (!pageProblem.empty()) {
        return pageProblem;
    }
    if (!ftpProblem.empty()) {
        return ftpProblem;
    }
    return !secondPageProblem.empty() ? secondPageProblem : sourceProblem;
}

SettingsJudgement JudgeSettings(const ProgramLocation& where) {
    SettingsJudgement judged;
    judged.path = where.configPath();
    judged.settings = ReadSettings(where);
    judged.fileFound = judged.settings.fileFound;
    if (!judged.fileFound) {
        judged.pageProblem = judged.ftpProblem = "no settings file " + Shown(judged.path);
        return judged;
    }
    // A file that is there but cannot be read is not empty: say why, and
    // never replace it with the first run's.
    if (const std::string& problem = judged.settings.fileProblem; !problem.empty()) {
        judged.pageProblem = judged.ftpProblem =
            "the settings file " + Shown(judged.path) + " cannot be read: " + Shown(problem);
        return judged;
    }
    const ConnectionSettings& v = judged.settings.connection;
    const std::string inFile = " in " + Shown(judged.path);

    const std::string& sourceWord = v.addressSource;
    const SourceKind source = ReadSourceKind(sourceWord);
    if (!sourceWord.empty() && sourceWord != SourceKindWord(source)) {
        judged.sourceProblem = "[HTTP] Address source=" + Shown(sourceWord) +
                               " is none of Check page, Router and Interface; write one of them" +
                               inFile;
    } else if (std::string problem = ReadIpv6Suffix(v.ipv6Suffix).problem; !problem.empty()) {
        judged.sourceProblem = Shown(problem) + inFile;
    }
    if (v.checkPageUrl.empty() && source != SourceKind::CheckPage) {
        // The router or the interface tells the address; no page confirms it.
    } else if (v.checkPageUrl.empty()) {
        judged.pageProblem = "[HTTP] Remote file is empty; set the check page's URL" + inFile;
    } else if (IsPlaceholder(v.checkPageUrl)) {
        judged.pageProblem =
            "[HTTP] Remote file is still the first-run placeholder; set your check page's URL" +
            inFile;
    } else if (std::string problem =
                   PageUrlProblem("Remote file", "check page URL", v.checkPageUrl);
               !problem.empty()) {
        judged.pageProblem = problem + inFile;
    }
    if (std::string problem =
            PageUrlProblem("Second check page", "second check page URL", v.secondCheckPageUrl);
        !v.secondCheckPageUrl.empty() && !problem.empty()) {
        judged.secondPageProblem = problem + inFile;
    }

    const struct {
        const char* key;
        const char* label;
        const std::string& value;
    } ftpKeys[] = {{"Domain Name", "FTP host", v.ftpHost},
                   {"Login", "login", v.login},
                   {"Password", "password", v.password},
                   {"FTP directory", "FTP directory", v.ftpDirectory}};
    if (IsPlaceholder(v.ftpHost)) {
        judged.ftpProblem =
            "[FTP] Domain Name is still the first-run placeholder; set your FTP server, login, "
            "password and directory" +
            inFile;
    } else {
        for (const auto& key : ftpKeys) {
            std::string problem = SettingValueProblem(key.label, key.value);
            if (key.value.empty() && std::string_view(key.key) != "Password") {
                problem = std::string("[FTP] ") + key.key + " is empty; set it";
            }
            if (!problem.empty()) {
                judged.ftpProblem = problem + inFile;
                break;
            }
        }
    }
    return judged;
}

std::optional<int> RefuseUnusableSettings(FormConsole& console, std::ostream& err) {
    SettingsJudgement judged = JudgeSettings(console.location());
    if (judged.usable()) {
        console.takeSettingsRead(std::move(judged.settings));  // the load reads no second time
        return std::nullopt;
    }
    if (!judged.fileFound) {
        console.LoadSettings();  // the first run's file, with placeholders to replace
        err << "quorvel: settings unusable: created the settings file " << judged.path
            << "; set the check page and the FTP server in it" << std::endl;
    } else {
        err << "quorvel: settings unusable: " << judged.cause() << std::endl;
    }
    return kOnceSettingsUnusable;
}

void CopyLogToStream(FormConsole& console, std::ostream& err, bool everyEntry) {
    console.onLogEntry = [&err, everyEntry](const std::string& entry) {
        if (everyEntry || entry.rfind("Start : \r\n", 0) != 0) {
            err << JournalLine(entry) << std::endl;
        }
    };
}

int OnceStatus(const FormConsole& console) {
    if (console.fetchFailed()) {
        return kOnceCheckPageFailed;
    }
    return console.uploadPending() ? kOnceUploadFailed : kOncePublishedOrUnchanged;
}

void RunOnce(FormConsole& console, std::function<void(int status)> done) {
    auto finished = std::make_shared<bool>(false);
    console.onCheckEnded = [&console, finished, done = std::move(done)] {
        if (*finished) {
            return;
        }
        *finished = true;
        done(OnceStatus(console));
    };
    // Auto start, when set, starts the check from Load; otherwise Start does.
    console.Load();
    if (!console.checkingOn()) {
        console.CommandStart_Click();
    }
}

void RunSelfCheck(
    const ProgramLocation& where, InternetPort& internet,
    std::function<void(const std::string& line)> say, std::function<void(bool allPassed)> done,
    const std::function<std::shared_ptr<AddressSource>(SourceKind kind)>& makeSource) {
    auto judged = std::make_shared<SettingsJudgement>(JudgeSettings(where));
    say(Verdict("settings", judged->usable(),
                judged->usable() ? Shown(judged->path) : judged->cause()));

    auto passed = std::make_shared<bool>(judged->usable());
    if (const std::string& value = judged->settings.runOnChange;
        value.find_first_not_of(" \t") != std::string::npos) {
        const std::string problem = ChangeProgramProblem(value, where.directory);
        say(Verdict("run on change", problem.empty(),
                    problem.empty() ? "runs " + value + " after each publication" : problem));
        *passed = *passed && problem.empty();
    }
    const ConnectionSettings& values = judged->settings.connection;
    auto stepName = [](const char* step, IpFamily family) {
        return family == IpFamily::Any ? std::string(step)
                                       : std::string(step) + " over " + FamilyName(family);
    };
    const bool secondSet = !values.secondCheckPageUrl.empty();
    // The second page, when one is set, is judged as a check judges a change:
    // it must answer what the check page answered, over the same family.
    auto secondNotTried = [judged, passed, say, stepName, secondSet](IpFamily family) {
        if (secondSet && !judged->secondPageProblem.empty()) {
            say(Verdict(stepName("second check page", family), false,
                        "not tried: " + judged->secondPageProblem));
            *passed = false;
        }
    };
    // Each page is asked over the family of its step and read by a check's
    // rules over it (an IPv4-mapped answer is IPv4, a temporary IPv6 address
    // of this machine its stable one).
    // No keyring prompt can appear here.
    const UploadRequest login = LoginRequest(values, where);
    const SourceKind sourceKind = ReadSourceKind(values.addressSource);
    auto planFor = [judged, login, makeSource, sourceKind](IpFamily family, bool withLogin) {
        const ConnectionSettings& v = judged->settings.connection;
        CheckPlan plan;
        if (makeSource && judged->sourceProblem.empty()) {
            plan.source = makeSource(sourceKind);
        }
        plan.checkPageUrl = v.checkPageUrl;
        plan.ipv6Suffix = v.ipv6Suffix;
        if (judged->secondPageProblem.empty()) {
            plan.secondPageUrl = v.secondCheckPageUrl;
        }
        plan.family = family;
        plan.allowPrivate = v.privateAddresses.yes();
        plan.temporaryAllowed = judged->settings.temporaryIpv6.yes();
        plan.own = OwnAddresses(ReadKernelAddressesNow);
        if (withLogin && judged->ftpProblem.empty()) {
            plan.login = login;
        }
        return plan;
    };
    auto reporterFor = [judged, passed, say, stepName, secondNotTried,
                        sourceKind](IpFamily family) {
        CheckReporter reporter;
        reporter.ended = [judged, passed, say, stepName, secondNotTried, family, sourceKind](
                             CheckStep step, const StepVerdict& result) {
            const ConnectionSettings& v = judged->settings.connection;
            switch (step) {
                case CheckStep::Source:
                    say(Verdict(stepName(SourceKindName(sourceKind), family), result.ok,
                                result.ok ? Shown(result.said) + (result.cause.empty()
                                                                      ? std::string()
                                                                      : " (" + result.cause + ")")
                                          : result.cause));
                    *passed = *passed && result.ok;
                    break;
                case CheckStep::Suffix:
                    say(Verdict(stepName("IPv6 suffix", family), result.ok,
                                result.ok ? result.said : result.cause));
                    *passed = *passed && result.ok;
                    break;
                case CheckStep::CheckPage: {
                    std::string detail =
                        result.ok ? Shown(v.checkPageUrl) + " answered " + Shown(result.address) +
                                        (result.compared ? std::string(", as the ") +
                                                               SourceKindName(sourceKind) + " did"
                                                         : std::string())
                                  : result.cause;
                    if (result.ok && !result.cause.empty()) {
                        detail += " (" + result.cause + ")";
                    }
                    say(Verdict(stepName("check page", family), result.ok, detail));
                    *passed = *passed && result.ok;
                    secondNotTried(family);
                    break;
                }
                case CheckStep::SecondPage:
                    say(Verdict(stepName("second check page", family), result.ok,
                                result.ok
                                    ? Shown(v.secondCheckPageUrl) + " answered " +
                                          Shown(result.address) +
                                          (result.compared ? ", as the check page did"
                                                           : "; the check page gave no address to "
                                                             "compare")
                                    : result.cause));
                    *passed = *passed && result.ok;
                    break;
                case CheckStep::Login:
                    say(Verdict("FTP login and directory", result.ok,
                                // The listing came over the data connection an upload uses.
                                result.ok ? "logged in to " + Shown(v.ftpHost) + " as " +
                                                Shown(v.login) + ", changed to " +
                                                Shown(v.ftpDirectory) + " and listed it" +
                                                (result.notice.empty() ? std::string()
                                                                       : "; note: " + result.notice)
                                          : result.cause));
                    break;
            }
        };
        return reporter;
    };
    // The last family's run ends with the log-in check, when it can be tried.
    auto ended = [judged, passed, say, done](const CheckOutcome& outcome) {
        if (!judged->ftpProblem.empty()) {
            say(Verdict("FTP login and directory", false, "not tried: " + judged->ftpProblem));
            done(false);
            return;
        }
        done(*passed && outcome.login && outcome.login->ok);
    };
    auto families = std::make_shared<std::vector<IpFamily>>(
        FamiliesAsked(ReadFamilyChoice(values.addressFamily)));
    if (!judged->pageProblem.empty()) {
        say(Verdict("check page", false, "not tried: " + judged->pageProblem));
        *passed = false;
        secondNotTried(families->front());
        CheckPlan plan = planFor(families->front(), true);
        plan.pageGiven = StepVerdict{};
        RunCheckPipeline(internet, std::move(plan), reporterFor(families->front()), ended);
        return;
    }
    // One verdict per family asked (and its second page's), in turn. The step
    // holds itself only through the run under way.
    auto familyStep = std::make_shared<std::function<void(std::size_t)>>();
    *familyStep = [&internet, planFor, reporterFor, ended, families,
                   weak = std::weak_ptr(familyStep)](std::size_t index) {
        const IpFamily family = (*families)[index];
        const bool last = index + 1 == families->size();
        RunCheckPipeline(internet, planFor(family, last), reporterFor(family),
                         [ended, last, index, self = weak.lock()](const CheckOutcome& outcome) {
                             if (last) {
                                 ended(outcome);
                             } else if (self) {
                                 (*self)(index + 1);
                             }
                         });
    };
    (*familyStep)(0);
}
