#include "net/CheckPipeline.h"

#include <memory>
#include <utility>
#include <vector>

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
    std::vector<KernelAddress> before;
    if (plan.ownBeforeFetch && plan.family != IpFamily::V4 && plan.own) {
        before = plan.own(nullptr).value_or(std::vector<KernelAddress>{});
    }
    InternetPort::FetchJudge judge;
    judge.answer = [rule = plan.judge, allowPrivate = plan.allowPrivate, family = plan.family,
                    temporaryAllowed = plan.temporaryAllowed, own = plan.own,
                    before = std::move(before)](FetchResult fetched) {
        FetchResult judged = rule ? rule(std::move(fetched), allowPrivate)
                                  : JudgedAnswer(std::move(fetched), allowPrivate);
        return FamilyAnswer(std::move(judged), family, temporaryAllowed, own, before);
    };
    if (checkPage) {
        judge.uploadFor = plan.uploadFor;
    }
    run->internet.startJudgedFetch(url, plan.family, std::move(judge),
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
    const bool confirming = !plan.secondPageUrl.empty() &&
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
            FetchResult verdict =
                ConfirmedAnswer(asked.checkPageUrl, page.address, asked.secondPageUrl,
                                FetchResult{second.ok, std::move(second.address), second.cause});
            second = StepVerdict{};
            second.ok = verdict.ok;
            second.address = std::move(verdict.body);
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

}  // namespace

void RunCheckPipeline(InternetPort& internet, CheckPlan plan, CheckReporter reporter,
                      std::function<void(const CheckOutcome& outcome)> done) {
    auto run =
        std::make_shared<Run>(internet, std::move(plan), std::move(reporter), std::move(done));
    if (!run->wanted()) {
        return;
    }
    if (run->plan.pageGiven) {
        run->outcome.page = *run->plan.pageGiven;
        Confirm(run);
        return;
    }
    run->started(CheckStep::CheckPage);
    AskPage(run, run->plan.checkPageUrl, true, [run](StepVerdict page) {
        run->outcome.page = std::move(page);
        run->ended(CheckStep::CheckPage, run->outcome.page);
        Confirm(run);
    });
}
