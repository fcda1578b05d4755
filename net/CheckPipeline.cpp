// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/CheckPipeline.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "config/Ipv6Suffix.h"
#include "net/AddressConfirmation.h"
#include "net/AddressRules.h"

namespace {

struct Run {
    Run(InternetPort& port, CheckPlan p, CheckReporter r,
        std::function<void(const CheckOutcome&)> d)
        : internet(port), plan(std::move(p)), reporter(std::move(r)), done(std::move(d)) {}
    InternetPort& internet;
    CheckPlan plan;
    CheckReporter reporter;
    std::function<void(const CheckOutcome&)> done;
    CheckOutcome outcome;
    // The family the pages are asked over: the plan's, or with a source and
    // any family, that of the source's address, so that they see the same.
    IpFamily pageFamily = IpFamily::Any;

    bool wanted() const { return !reporter.wanted || reporter.wanted(); }
    void started(CheckStep step) const {
        if (reporter.started) {
            reporter.started(step);
        }
    }
    void ended(CheckStep step, const StepVerdict& verdict) const {
        if (reporter.ended) {
            reporter.ended(step, verdict);
        }
    }
};

using RunPtr = std::shared_ptr<Run>;

// One page over the plan's family, its answer judged once and read as that
// family's address. The judge holds copies only: a port may run it on the
// thread of its transfers, and start there the upload it calls for.
void AskPage(const RunPtr& run, const std::string& url, bool checkPage,
             std::function<void(StepVerdict)> then) {
    const CheckPlan& plan = run->plan;
    const IpFamily family = run->pageFamily;
    std::vector<KernelAddress> before;
    if (plan.ownBeforeFetch && family != IpFamily::V4 && plan.own) {
        before = plan.own(nullptr).value_or(std::vector<KernelAddress>{});
    }
    InternetPort::FetchJudge judge;
    judge.answer = [rule = plan.judge, allowPrivate = plan.allowPrivate, family,
                    temporaryAllowed = plan.temporaryAllowed, own = plan.own,
                    before = std::move(before)](FetchResult fetched) {
        FetchResult judged = rule ? rule(std::move(fetched), allowPrivate)
                                  : JudgedAnswer(std::move(fetched), allowPrivate);
        return FamilyAnswer(std::move(judged), family, temporaryAllowed, own, before);
    };
    // A suffix makes another address than the page's answer: nothing is
    // uploaded ahead of it.
    if (checkPage && plan.ipv6Suffix.empty()) {
        judge.uploadFor = plan.uploadFor;
    }
    run->internet.startJudgedFetch(url, family, std::move(judge),
                                   [run, then = std::move(then)](FetchResult judged) {
                                       if (!run->wanted()) {
                                           return;
                                       }
                                       StepVerdict verdict;
                                       verdict.ok = judged.ok;
                                       verdict.address = std::move(judged.body);
                                       verdict.cause = std::move(judged.cause);
                                       verdict.settlingMs = judged.settlingMs;
                                       then(std::move(verdict));
                                   });
}

void Finish(const RunPtr& run) {
    if (run->done) {
        run->done(run->outcome);
    }
}

void CheckLogin(const RunPtr& run) {
    if (!run->plan.login) {
        Finish(run);
        return;
    }
    run->started(CheckStep::Login);
    run->plan.login->check([run](UploadResult result) {
        if (!run->wanted()) {
            return;
        }
        StepVerdict verdict;
        verdict.ok = result.ok;
        verdict.cause = std::move(result.cause);
        verdict.notice = std::move(result.notice);
        run->outcome.login = verdict;
        run->ended(CheckStep::Login, verdict);
        Finish(run);
    });
}

void Confirm(const RunPtr& run) {
    const CheckPlan& plan = run->plan;
    // A source that gave no address leaves nothing for a page to confirm.
    const bool sourceFailed = run->outcome.source && !run->outcome.source->ok;
    const bool confirming = !plan.secondPageUrl.empty() && !sourceFailed &&
                            (!plan.confirmWanted || plan.confirmWanted(run->outcome.page));
    if (!confirming || !run->wanted()) {
        if (run->wanted()) {
            CheckLogin(run);
        }
        return;
    }
    run->started(CheckStep::SecondPage);
    AskPage(run, plan.secondPageUrl, false, [run](StepVerdict second) {
        const CheckPlan& asked = run->plan;
        const StepVerdict& page = run->outcome.page;
        if (page.ok) {
            // Judged as a change is: the same address as the check page's.
            // Another host's address is not what the pages see: the second
            // page must answer this machine's.
            const std::string& seen = page.seen.empty() ? page.address : page.seen;
            FetchResult verdict =
                ConfirmedAnswer(asked.checkPageUrl, seen, asked.secondPageUrl,
                                FetchResult{second.ok, std::move(second.address), second.cause});
            second = StepVerdict{};
            second.ok = verdict.ok;
            if (verdict.ok) {
                second.address = page.address;  // what is published
            } else {
                second.address = std::move(verdict.body);
            }
            second.cause = std::move(verdict.cause);
            second.compared = true;
        } else {
            second.cause = SecondPageCause(second.cause);  // names this page
        }
        run->outcome.second = second;
        run->ended(CheckStep::SecondPage, second);
        if (run->wanted()) {
            CheckLogin(run);
        }
    });
}

// The address found, made another host's by the suffix where one is set,
// then handed on to the confirmation.
void Answered(const RunPtr& run) {
    if (!run->wanted()) {
        return;
    }
    StepVerdict& page = run->outcome.page;
    if (page.ok && !run->plan.ipv6Suffix.empty() && page.address.find(':') != std::string::npos) {
        run->started(CheckStep::Suffix);
        StepVerdict made;
        const SuffixReading suffix = ReadIpv6Suffix(run->plan.ipv6Suffix);
        std::optional<std::string> address;
        if (suffix.identifier) {
            address = WithInterfaceIdentifier(page.address, *suffix.identifier);
        }
        if (address) {
            made.ok = true;
            made.address = *address;
            made.said = "the /64 of " + CanonicalAddress(page.address) + " with " +
                        CanonicalAddress(run->plan.ipv6Suffix) + " gives " + *address;
            page.seen = page.address;
            page.address = *address;
        } else {
            made.cause = suffix.problem.empty()
                             ? "the IPv6 suffix cannot be applied to " + page.address
                             : suffix.problem;
            page = StepVerdict{};
            page.cause = made.cause;
        }
        run->outcome.suffix = made;
        run->ended(CheckStep::Suffix, made);
    }
    if (run->reporter.answered) {
        run->reporter.answered(page);
    }
    Confirm(run);
}

void AskSource(const RunPtr& run) {
    run->started(CheckStep::Source);
    const std::shared_ptr<AddressSource> source = run->plan.source;
    source->ask(run->plan.family, run->internet, [run, source](const SourceAnswer& answer) {
        if (!run->wanted()) {
            return;
        }
        const CheckPlan& plan = run->plan;
        FetchResult judged = JudgedSourceAnswer(source->kind(), plan.family, answer);
        const bool six = judged.ok && judged.body.find(':') != std::string::npos;
        if (six) {
            // This machine's own address: one that came a moment ago waits as
            // a page's answer does.
            judged = FamilyAnswer(std::move(judged), IpFamily::V6, true, plan.own);
        }
        StepVerdict told;
        told.ok = judged.ok;
        told.address = std::move(judged.body);
        told.cause = std::move(judged.cause);
        told.settlingMs = judged.settlingMs;
        if (told.ok) {
            told.said = SourceSaid(source->kind(), answer);
        }
        run->outcome.source = told;
        run->ended(CheckStep::Source, told);
        if (!told.ok || plan.checkPageUrl.empty()) {
            run->outcome.page = told;
            Answered(run);
            return;
        }
        if (!run->wanted()) {
            return;
        }
        if (run->pageFamily == IpFamily::Any) {
            run->pageFamily = six ? IpFamily::V6 : IpFamily::V4;
        }
        run->started(CheckStep::CheckPage);
        AskPage(run, plan.checkPageUrl, false, [run, told](StepVerdict page) {
            const CheckPlan& asked = run->plan;
            FetchResult agreed = PageConfirmsSource(
                asked.source->kind(), told.address, asked.checkPageUrl,
                FetchResult{page.ok, std::move(page.address), std::move(page.cause)});
            StepVerdict confirmed;
            confirmed.ok = agreed.ok;
            confirmed.address = std::move(agreed.body);
            confirmed.cause = std::move(agreed.cause);
            confirmed.compared = true;
            confirmed.settlingMs = std::max(told.settlingMs, page.settlingMs);
            if (confirmed.ok && confirmed.settlingMs > 0) {
                confirmed.cause = told.settlingMs > 0 ? told.cause : page.cause;
            }
            run->outcome.page = confirmed;
            run->ended(CheckStep::CheckPage, confirmed);
            Answered(run);
        });
    });
}

}  // namespace

void RunCheckPipeline(InternetPort& internet, CheckPlan plan, CheckReporter reporter,
                      std::function<void(const CheckOutcome& outcome)> done) {
    auto run =
        std::make_shared<Run>(internet, std::move(plan), std::move(reporter), std::move(done));
    if (!run->wanted()) {
        return;
    }
    run->pageFamily = run->plan.family;
    if (run->plan.pageGiven) {
        run->outcome.page = *run->plan.pageGiven;
        Confirm(run);
        return;
    }
    if (run->plan.source) {
        AskSource(run);
        return;
    }
    run->started(CheckStep::CheckPage);
    AskPage(run, run->plan.checkPageUrl, true, [run](StepVerdict page) {
        run->outcome.page = std::move(page);
        run->ended(CheckStep::CheckPage, run->outcome.page);
        Answered(run);
    });
}
