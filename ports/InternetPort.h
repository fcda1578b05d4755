// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ports/TransferTypes.h"

// The check page's fetch. Each call starts one fetch; its result comes back
// through done. Publishing goes through the targets (ports/PublicationTarget.h).
class InternetPort {
  public:
    using FetchDone = std::function<void(FetchResult)>;
    virtual ~InternetPort() = default;
    // done runs exactly once: later from the event loop, or before the call
    // returns in a synchronous implementation (the console handles both).
    // The fetch connects over family only (CURLOPT_IPRESOLVE).
    virtual void startFetch(const std::string& url, IpFamily family, FetchDone done) = 0;

    // How a fetch's answer is taken where it arrives. answer reads it, and
    // done gets what answer returns. uploadFor, when set, names the upload
    // that answer calls for (none: the fetch ends there): a port whose
    // transfers run on a thread of their own starts it on that thread at
    // once, without waiting for the thread that handles the results, and a
    // startUpload of the same request (UploadPort, the same object's) from
    // within done takes that upload's
    // result instead of starting another (one that done does not take is
    // aborted). Both may run off that thread: they use only what they hold.
    struct FetchJudge {
        std::function<FetchResult(FetchResult fetched)> answer;
        std::function<std::optional<UploadRequest>(const FetchResult& judged)> uploadFor;
    };
    // A fetch through judge; by default the answer is judged where done runs
    // and the upload is left to done.
    virtual void startJudgedFetch(const std::string& url, IpFamily family, FetchJudge judge,
                                  FetchDone done) {
        startFetch(url, family,
                   [answer = std::move(judge.answer), done = std::move(done)](FetchResult fetched) {
                       done(answer(std::move(fetched)));
                   });
    }
    // Aborts every running transfer; their done callbacks are never called.
    virtual void abortAll() = 0;

    // Another blocking query of net/ (a router's), run where the transfers
    // run and under their abort switch (TransferAbortScope::current() there);
    // done gets what work returned where a transfer's done would run, and
    // never after abortAll. An empty value: work could not run at all (no
    // thread). By default work runs at once, before the call returns: the
    // one-shot modes run their whole check on a worker already.
    using Query = std::function<std::any()>;
    using QueryDone = std::function<void(std::any)>;
    virtual void startQuery(Query query, QueryDone done) { done(query()); }
};
