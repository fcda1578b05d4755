// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/CurlSupport.h"

#include <algorithm>
#include <cctype>

#include "base/AsciiText.h"
#include "net/TransferAbort.h"

void EnsureCurlInitialised() {
    // A function-local static runs its initialiser exactly once, even with
    // several threads arriving together.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

bool IsReservedInvalidHost(const std::string& host) {
    std::string name = AsciiLower(host);
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    const std::string tld = "invalid";
    if (name == tld) {
        return true;
    }
    return name.size() > tld.size() &&
           name.compare(name.size() - tld.size(), tld.size(), tld) == 0 &&
           name[name.size() - tld.size() - 1] == '.';
}

std::string SetCredentialOption(CURL* easy, CURLoption option, const std::string& value,
                                const char* setting) {
    const CURLcode code = curl_easy_setopt(easy, option, value.c_str());
    if (code == CURLE_OK) {
        return {};
    }
    // libcurl's limit (CURL_MAX_INPUT_LENGTH) is not in its public headers.
    const std::string why = code == CURLE_BAD_FUNCTION_ARGUMENT
                                ? std::string("it takes no text over 8000000 bytes")
                                : std::string(curl_easy_strerror(code));
    return std::string("libcurl refused the ") + setting + " (" + std::to_string(value.size()) +
           " bytes: " + why + "); check " + setting + " (nothing was sent)";
}

void ApplyTimeBounds(CURL* easy, const TransferLimits& limits) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.capMs);
    // Less than one byte a second over the stall time: the peer is gone.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    // No signals: the resolver's time-out must not longjmp through our stack.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
}

std::string UrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string result(text);
    curl_free(text);
    return result;
}

std::string PercentEncode(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

// The longest single wait; libcurl shortens it to its own next time-out, and an
// abort wakes it at once.
constexpr int kLongestWaitMs = 1000;

struct CurlMultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The easy handle is in the multi handle for exactly this object's lifetime, and
// the abort switch knows the multi handle for no longer than that.
class MultiRun {
  public:
    MultiRun(CURLM* multi, CURL* easy, TransferAbort* abort)
        : multi_(multi), easy_(easy), abort_(abort) {
        added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
        attached_ = added_ && (abort_ == nullptr || abort_->attach(multi_));
    }
    ~MultiRun() {
        if (abort_ != nullptr && attached_) {
            abort_->detach();
        }
        if (added_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    MultiRun(const MultiRun&) = delete;
    MultiRun& operator=(const MultiRun&) = delete;

    bool added() const { return added_; }
    // False once the switch is thrown: the transfer goes no further.
    bool mayGoOn() const { return attached_ && (abort_ == nullptr || !abort_->aborted()); }

  private:
    CURLM* multi_;
    CURL* easy_;
    TransferAbort* abort_;
    bool added_ = false;
    bool attached_ = false;
};

}  // namespace

// The transfer runs on a multi handle of its own rather than curl_easy_perform,
// so that its wait can be woken: the same bounds apply (libcurl enforces the
// easy handle's time-outs in both), but an abort ends it within milliseconds.
CURLcode PerformTransfer(CURL* easy) {
    EnsureCurlInitialised();
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!multi) {
        return CURLE_OUT_OF_MEMORY;
    }
#if LIBCURL_VERSION_NUM >= 0x075700
    // A transfer aborted during a name look-up leaves the resolver thread to end
    // by itself instead of waiting for it (libcurl 7.87 and later).
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    MultiRun run(multi.get(), easy, TransferAbortScope::current());
    if (!run.added()) {
        return CURLE_FAILED_INIT;
    }
    while (run.mayGoOn()) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    return message->data.result;
                }
            }
            return CURLE_FAILED_INIT;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, kLongestWaitMs, nullptr) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
    }
    return CURLE_ABORTED_BY_CALLBACK;
}
