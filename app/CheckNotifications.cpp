#include "app/CheckNotifications.h"

std::string ShownAddress(const std::string& fetched) {
    const char* blanks = " \t\r\n";
    const std::size_t first = fetched.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return fetched.substr(first, fetched.find_last_not_of(blanks) - first + 1);
}

void CheckNotifications::send(const std::string& title, const std::string& body) {
    if (enabled_) {
        notifier_.notify({title, body});
    }
}

bool CheckNotifications::recovered(const std::string& address) {
    const bool wasFailing = last_ == Outcome::Failing;
    last_ = Outcome::Working;
    if (wasFailing) {
        send("Quorvel: working again",
             "The check works again. The public address is " + ShownAddress(address) + ".");
    }
    return wasFailing;
}

void CheckNotifications::checkSucceeded(const std::string& address) {
    recovered(address);
}

void CheckNotifications::changePublished(const std::string& oldAddress,
                                         const std::string& newAddress) {
    // One note tells both: the change says that things work again.
    last_ = Outcome::Working;
    send("Quorvel: new public address", "The public address changed from " +
                                            ShownAddress(oldAddress) + " to " +
                                            ShownAddress(newAddress) + " and was published.");
}

void CheckNotifications::uploadFailed(const std::string& oldAddress, const std::string& newAddress,
                                      const std::string& cause) {
    const bool first = last_ != Outcome::Failing;
    last_ = Outcome::Failing;
    if (first) {
        send("Quorvel: upload failed",
             "The public address changed from " + ShownAddress(oldAddress) + " to " +
                 ShownAddress(newAddress) + " but was not published. " + cause);
    }
}

void CheckNotifications::fetchFailed(const std::string& cause) {
    const bool first = last_ != Outcome::Failing;
    last_ = Outcome::Failing;
    if (first) {
        send("Quorvel: check failed", cause);
    }
}
