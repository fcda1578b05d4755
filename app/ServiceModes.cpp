// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ServiceModes.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/FirstRun.h"
#include "app/PublicationTargets.h"
#include "app/RunOnChange.h"
#include "base/Catalogue.h"
#include "base/FileIO.h"
#include "base/Language.h"
#include "base/Utf8.h"
#include "config/Ipv6Suffix.h"
#include "net/AddressFamily.h"
#include "net/CheckPipeline.h"
#include "net/FtpFileTarget.h"
#include "net/TransferCause.h"
#include "net/detectIPphp.h"

namespace {

// A code point that shows as itself: not a C1 control, nor one of the
// invisible marks that reorder or hide text (bidirectional overrides, zero
// widths, the byte order mark).
bool ShowsAsItself(char32_t c) {
    return c >= 0xA0 && !(c >= 0x200B && c <= 0x200F) && !(c >= 0x202A && c <= 0x202E) &&
           !(c >= 0x2060 && c <= 0x206F) && c != 0xFEFF;
}

char32_t DecodeUtf8(std::string_view sequence) {
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(sequence[0]) & kLeadMask[sequence.size()];
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        c = (c << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    }
    return c;
}

// EscapeControls, but a translated line keeps the letters and marks of its
// language (é, ’, the no-break space before a colon); in English every byte
// outside printable ASCII is escaped as before.
std::string EscapeControlsInLanguage(std::string_view line) {
    if (ProgramLanguage() == kShippedLanguages.front()) {
        return EscapeControls(line);
    }
    std::string out;
    std::size_t plain = 0;  // start of the part not written yet
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t length = Utf8SequenceLength(line.substr(i));
        if (length < 2 || !ShowsAsItself(DecodeUtf8(line.substr(i, length)))) {
            i += length == 0 ? 1 : length;
            continue;
        }
        out += EscapeControls(line.substr(plain, i - plain));
        out += line.substr(i, length);
        i += length;
        plain = i;
    }
    out += EscapeControls(line.substr(plain));
    return out;
}

// The source's name as a step of the check names it.
std::string SourceWord(SourceKind kind) {
    switch (kind) {
        case SourceKind::Router:
            return Tr("router");
        case SourceKind::Interface:
            return Tr("interface");
        case SourceKind::CheckPage:
            break;
    }
    return Tr("check page");
}

// One text per source, so that a language can agree its words with each.
std::string AnsweredAsTheSourceDid(SourceKind kind, std::string_view page,
                                   std::string_view address) {
    switch (kind) {
        case SourceKind::Router:
            return TrArgs("%1 answered %2, as the router did", {page, address});
        case SourceKind::Interface:
            return TrArgs("%1 answered %2, as the interface did", {page, address});
        case SourceKind::CheckPage:
            break;
    }
    return TrArgs("%1 answered %2, as the check page did", {page, address});
}

// detail's outside parts (a cause's server reply, a URL, a path) are made
// visible where they are put in, each once; what slipped through is escaped
// here without escaping those a second time.
std::string Verdict(std::string_view step, bool ok, std::string_view detail) {
    std::string line = ok ? TrArgs("%1: ok", {step}) : TrArgs("%1: FAILED", {step});
    if (!detail.empty()) {
        // A transfer's cause is kept in English; here it is said in the language.
        line += TrArgs(" - %1", {EscapeControlsInLanguage(TrCause(detail))});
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
        return TrArgs("[HTTP] %1 must start with http:// or https://", {key});
    }
    return SettingValueProblem(label, url);
}

std::optional<std::vector<KernelAddress>> ReadKernelAddressesNow(std::string* cause) {
    return ReadKernelAddresses(cause);
}

}  // namespace

// Joins at the first CR LF only; later line breaks stay in the text and go through EscapeVisible
// with the rest. An entry without CR LF is taken whole.
std::string JournalLine(std::string_view entry) {
    // "Transfert OK\r\n12/22/26  07:00:00 - IP = 203.0.113.7" becomes
    // "Transfert OK - 12/22/26  07:00:00 - IP = 203.0.113.7".
    std::string joined;
    const std::size_t end = entry.find("\r\n");
    if (end == std::string_view::npos) {
        joined = entry;
    } else {
        std::string_view head = entry.substr(0, end);
        // Strips the colon and spaces that end a heading, so "Start : " before the break becomes
        // "Start" and the line reads "Start - " followed by the second part.
        while (!head.empty() && (head.back() == ' ' || head.back() == ':')) {
            head.remove_suffix(1);
        }
        joined = std::string(head) + " - " + std::string(entry.substr(end + 2));
    }
    return EscapeVisible(joined, joined.size());
}

std::string SettingsJudgement::cause() const {
    if (!fileFound) {
        return TrArgs(
            "no settings file %1. Create it: start quorvel on the desktop and fill in its "
            "settings window, or write it with [HTTP] Remote file (your check page's URL) and "
            "[FTP] Domain Name, Login, Password and FTP directory (quorvel --once writes one with "
            "placeholders to replace)",
            {Shown(path)});
    }
    if (!pageProblem.empty() && pageProblem == ftpProblem) {
        return pageProblem;  // one fault of the whole file, such as one that cannot be read
    }
    if (NamesNoConnection(settings)) {
        return TrArgs(
            "%1 names neither the check page nor the FTP server. Fill in [HTTP] Remote file "
            "(your check page's URL; with [HTTP] Address source=Router or Interface it may stay "
            "empty) and a place to publish to: [FTP] Domain Name, Login, Password and FTP "
            "directory, or [DNS update] Server, or [Dyndns2] Server; or start quorvel on the "
            "desktop and use its settings window (Options, Settings...)",
            {Shown(path)});
    }
    if (!pageProblem.empty() && !ftpProblem.empty()) {
        return TrArgs("%1; and %2", {pageProblem, ftpProblem});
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
        judged.pageProblem = judged.ftpProblem =
            TrArgs("no settings file %1", {Shown(judged.path)});
        return judged;
    }
    // A file that is there but cannot be read is not empty: say why, and
    // never replace it with the first run's.
    if (const std::string& problem = judged.settings.fileProblem; !problem.empty()) {
        judged.pageProblem = judged.ftpProblem =
            TrArgs("the settings file %1 cannot be read: %2", {Shown(judged.path), Shown(problem)});
        return judged;
    }
    const ConnectionSettings& v = judged.settings.connection;
    const std::string inFile = TrArgs(" in %1", {Shown(judged.path)});

    const std::string& sourceWord = v.addressSource;
    const SourceKind source = ReadSourceKind(sourceWord);
    if (!sourceWord.empty() && sourceWord != SourceKindWord(source)) {
        judged.sourceProblem =
            TrArgs(
                "[HTTP] Address source=%1 is none of Check page, Router and Interface; write "
                "one of them",
                {Shown(sourceWord)}) +
            inFile;
    } else if (std::string problem = ReadIpv6Suffix(v.ipv6Suffix).problem; !problem.empty()) {
        judged.sourceProblem = Shown(problem) + inFile;
    }
    if (v.checkPageUrl.empty() && source != SourceKind::CheckPage) {
        // The router or the interface tells the address; no page confirms it.
    } else if (v.checkPageUrl.empty()) {
        judged.pageProblem = Tr("[HTTP] Remote file is empty; set the check page's URL") + inFile;
    } else if (IsPlaceholder(v.checkPageUrl)) {
        judged.pageProblem =
            Tr("[HTTP] Remote file is still the first-run placeholder; set your check page's URL") +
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
    // The FTP file is one place to publish to among others: [FTP] may stay
    // unset (or hold the first run's placeholder) when a DNS kind is set.
    judged.ftpTarget = NamesFtpServer(v);
    if (!judged.ftpTarget && NamesPublicationTarget(judged.settings)) {
        // Published to the DNS only.
    } else if (IsPlaceholder(v.ftpHost)) {
        judged.ftpProblem =
            Tr("[FTP] Domain Name is still the first-run placeholder; set your FTP server, login, "
               "password and directory") +
            inFile;
    } else if (!judged.ftpTarget) {
        judged.ftpProblem = TrArgs(
            "%1 names no place to publish to: fill in [FTP] Domain Name, "
            "or [DNS update] Server, or [Dyndns2] Server",
            {Shown(judged.path)});
    } else {
        for (const auto& key : ftpKeys) {
            std::string problem = SettingValueProblem(key.label, key.value);
            if (key.value.empty() && std::string_view(key.key) != "Password") {
                problem = TrArgs("[FTP] %1 is empty; set it", {key.key});
            }
            if (!problem.empty()) {
                judged.ftpProblem = problem + inFile;
                break;
            }
        }
    }
    return judged;
}

std::optional<int> RefuseUnusableSettings(FormConsole& console, TextOut err) {
    SettingsJudgement judged = JudgeSettings(console.location());
    if (judged.usable()) {
        console.takeSettingsRead(std::move(judged.settings));  // the load reads no second time
        return std::nullopt;
    }
    if (!judged.fileFound) {
        console.LoadSettings();  // the first run's file, with placeholders to replace
        err << "quorvel: "
            << TrArgs(
                   "settings unusable: created the settings file %1; set the check page and "
                   "the FTP server in it",
                   {judged.path})
            << kEndLine;
    } else {
        err << "quorvel: " << TrArgs("settings unusable: %1", {judged.cause()}) << kEndLine;
    }
    return kOnceSettingsUnusable;
}

void CopyLogToStream(FormConsole& console, TextOut err, bool everyEntry) {
    // A copy of err: it names the stream, which outlives this call.
    console.onLogEntry = [err, everyEntry](const std::string& entry) mutable {
        if (everyEntry || entry.rfind("Start : \r\n", 0) != 0) {
            err << JournalLine(entry) << kEndLine;
        }
    };
}

// The fetch is asked about first: if it failed while an upload is also pending, the status names
// the check page.
int OnceStatus(const FormConsole& console) {
    if (console.fetchFailed()) {
        return kOnceCheckPageFailed;
    }
    return console.uploadPending() ? kOnceUploadFailed : kOncePublishedOrUnchanged;
}

// Calls done at most once, however often the console reports the end of a check; the flag is
// shared so that copies of the handler see the same value. The handler is set before Load because
// Load itself may start the check. It refers to console, which must still exist when the check
// ends.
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

namespace {

// --check's line of each target from index on that has a check of its own,
// in the list's order; the FTP file's log-in check is the pipeline's own
// step. then gets whether every one passed.
void CheckTargetsFrom(std::shared_ptr<const PublicationTargets> targets, std::size_t index,
                      std::function<void(const std::string& line)> say,
                      std::function<void(bool ok)> then, bool passed = true) {
    while (index < targets->size() &&
           ((*targets)[index]->id() == kFtpFileTargetId || !(*targets)[index]->checks())) {
        ++index;
    }
    if (index == targets->size()) {
        then(passed);
        return;
    }
    const std::shared_ptr<PublicationTarget> target = (*targets)[index];
    target->check([targets, index, target, say = std::move(say), then = std::move(then),
                   passed](const UploadResult& result) mutable {
        say(Verdict(target->checkStep(), result.ok,
                    result.ok ? target->checkPassed(result) : result.cause));
        CheckTargetsFrom(std::move(targets), index + 1, std::move(say), std::move(then),
                         passed && result.ok);
    });
}

}  // namespace

void RunSelfCheck(const ProgramLocation& where, InternetPort& internet, UploadPort& uploads,
                  std::function<void(const std::string& line)> say,
                  std::function<void(bool allPassed)> done,
                  const std::function<std::shared_ptr<AddressSource>(SourceKind kind)>& makeSource,
                  TransferWorker* worker) {
    auto judged = std::make_shared<SettingsJudgement>(JudgeSettings(where));
    say(Verdict(Tr("settings"), judged->usable(),
                judged->usable() ? Shown(judged->path) : judged->cause()));

    auto passed = std::make_shared<bool>(judged->usable());
    if (const std::string& value = judged->settings.runOnChange;
        value.find_first_not_of(" \t") != std::string::npos) {
        const std::string problem = ChangeProgramProblem(value, where.directory);
        say(Verdict(Tr("run on change"), problem.empty(),
                    problem.empty() ? TrArgs("runs %1 after each publication", {value}) : problem));
        *passed = *passed && problem.empty();
    }
    const ConnectionSettings& values = judged->settings.connection;
    auto stepName = [](const std::string& step, IpFamily family) {
        return family == IpFamily::Any ? step : TrArgs("%1 over %2", {step, FamilyName(family)});
    };
    const bool secondSet = !values.secondCheckPageUrl.empty();
    // The second page, when one is set, is judged as a check judges a change:
    // it must answer what the check page answered, over the same family.
    auto secondNotTried = [judged, passed, say, stepName, secondSet](IpFamily family) {
        if (secondSet && !judged->secondPageProblem.empty()) {
            say(Verdict(stepName(Tr("second check page"), family), false,
                        TrArgs("not tried: %1", {judged->secondPageProblem})));
            *passed = false;
        }
    };
    // Each page is asked over the family of its step and read by a check's
    // rules over it (an IPv4-mapped answer is IPv4, a temporary IPv6 address
    // of this machine its stable one).
    // The targets a publication would have, each with its check (no keyring
    // prompt can appear here): the FTP file's log-in check is the pipeline's
    // last step, every other target's follows it.
    const auto targets = std::make_shared<const PublicationTargets>(
        BuildTargets(judged->settings, where, KeyringUnlock::Never, TargetPorts{&uploads, worker}));
    std::shared_ptr<PublicationTarget> login;
    for (const auto& target : *targets) {
        if (target->id() == kFtpFileTargetId) {
            login = target;
        }
    }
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
        if (withLogin && login && judged->ftpTarget && judged->ftpProblem.empty()) {
            plan.login = login;
        }
        return plan;
    };
    auto reporterFor = [judged, passed, say, stepName, secondNotTried, sourceKind,
                        login](IpFamily family) {
        CheckReporter reporter;
        reporter.ended = [judged, passed, say, stepName, secondNotTried, family, sourceKind, login](
                             CheckStep step, const StepVerdict& result) {
            const ConnectionSettings& v = judged->settings.connection;
            switch (step) {
                case CheckStep::Source:
                    say(Verdict(stepName(SourceWord(sourceKind), family), result.ok,
                                result.ok ? Shown(result.said) + (result.cause.empty()
                                                                      ? std::string()
                                                                      : " (" + result.cause + ")")
                                          : result.cause));
                    *passed = *passed && result.ok;
                    break;
                case CheckStep::Suffix:
                    say(Verdict(stepName(Tr("IPv6 suffix"), family), result.ok,
                                result.ok ? result.said : result.cause));
                    *passed = *passed && result.ok;
                    break;
                case CheckStep::CheckPage: {
                    std::string detail =
                        result.ok ? (result.compared
                                         ? AnsweredAsTheSourceDid(sourceKind, Shown(v.checkPageUrl),
                                                                  Shown(result.address))
                                         : TrArgs("%1 answered %2",
                                                  {Shown(v.checkPageUrl), Shown(result.address)}))
                                  : result.cause;
                    if (result.ok && !result.cause.empty()) {
                        detail += " (" + result.cause + ")";
                    }
                    say(Verdict(stepName(Tr("check page"), family), result.ok, detail));
                    *passed = *passed && result.ok;
                    secondNotTried(family);
                    break;
                }
                case CheckStep::SecondPage:
                    say(Verdict(
                        stepName(Tr("second check page"), family), result.ok,
                        result.ok
                            ? (result.compared
                                   ? TrArgs("%1 answered %2, as the check page did",
                                            {Shown(v.secondCheckPageUrl), Shown(result.address)})
                                   : TrArgs("%1 answered %2; the check page gave no address to "
                                            "compare",
                                            {Shown(v.secondCheckPageUrl), Shown(result.address)}))
                            : result.cause));
                    *passed = *passed && result.ok;
                    break;
                case CheckStep::Login:
                    say(Verdict(login->checkStep(), result.ok,
                                result.ok ? login->checkPassed(UploadResult{
                                                .ok = true, .cause = {}, .notice = result.notice})
                                          : result.cause));
                    break;
            }
        };
        return reporter;
    };
    // The last family's run ends with the log-in check, when it can be tried,
    // then the other targets' checks (the DNS update's, the dyndns2 server's).
    auto ended = [judged, passed, say, done, targets](const CheckOutcome& outcome) {
        bool ok = false;
        if (!judged->ftpProblem.empty()) {
            say(Verdict(Tr("FTP login and directory"), false,
                        TrArgs("not tried: %1", {judged->ftpProblem})));
        } else if (judged->ftpTarget) {
            ok = *passed && outcome.login && outcome.login->ok;
        } else {
            ok = *passed;  // no FTP server: the DNS kinds' checks follow
        }
        CheckTargetsFrom(targets, 0, say, [done, ok](bool targetsOk) { done(ok && targetsOk); });
    };
    auto families = std::make_shared<std::vector<IpFamily>>(
        FamiliesAsked(ReadFamilyChoice(values.addressFamily)));
    if (!judged->pageProblem.empty()) {
        say(Verdict(Tr("check page"), false, TrArgs("not tried: %1", {judged->pageProblem})));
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
