// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Catalogue.h"
#include "ports/TransferTypes.h"

// What a publication hands its target: one address of one family, and the
// address file that holds it (for the targets that publish a file).
struct AddressToPublish {
    std::string address;  // as the address file holds it, without its line end
    IpFamily family = IpFamily::V4;
    std::string localPath;  // the address file beside the program
    std::string fileName;   // its name ("IP_Actu.php"), the name it is published under
};

// One place the address is published to: the FTP file, a DNS update, ...
// Each kind is one implementation; the console keeps a list of them, each
// with its own pending state per family.
//
// A target runs its transfers on the ports it was built with (the internet
// port's worker, under its abort switch): aborting those ports ends them, and
// an aborted transfer's done is never called. A target holds nothing else
// that runs, so it may be dropped once its done ran.
class PublicationTarget {
  public:
    // ok, or the cause (one line: what failed and what to fix); a notice when
    // ok but the user should still know something.
    using Done = std::function<void(UploadResult)>;
    virtual ~PublicationTarget() = default;

    // Stable across runs: it names the target's pending marks ("ftp").
    virtual std::string id() const = 0;
    // What kind of target it is, as the user reads it ("FTP", "SFTP").
    virtual std::string kind() const = 0;
    // Which one of its kind, as the user reads it: the name it updates or
    // the server ("home.example.org"); empty when the kind says enough.
    virtual std::string name() const { return {}; }
    // Publishes what.address. done runs exactly once: later from the event
    // loop, or before the call returns (the console handles both).
    virtual void publish(const AddressToPublish& what, Done done) = 0;
    // Whether the target must be published to although the address did not
    // change and nothing is pending (one never brought up to date from this
    // program directory, or whose refresh is due). Read on the loop's thread:
    // a local file at most.
    virtual bool owes(const AddressToPublish& /*what*/) const { return false; }
    // Whether check does something: the log-in check of Test and --check.
    virtual bool checks() const { return false; }
    // Checks that a publication could go through, changing nothing there.
    virtual void check(Done done) { done(UploadResult{true, {}}); }
    // The step of --check that check is, as its line names it ("DNS update").
    virtual std::string checkStep() const { return kind(); }
    // What that line says after the step when check passed with result.
    virtual std::string checkPassed(const UploadResult& result) const { return result.notice; }
    // The log entries of a publication to it, as the console writes them.
    virtual std::string entryText(bool ok) const {
        return ok ? "Transfert OK" : "Erreur transfert !";
    }
};

using PublicationTargets = std::vector<std::shared_ptr<PublicationTarget>>;

// The target as the console, the tray and the notifications name it: its
// kind and its name ("DNS update home.example.org").
// The kind in the program's language where the catalogue has it ("DNS update"
// is the DNS target's --check step); "dyndns2" and "FTP" read the same in every
// language.
inline std::string ShownTargetName(const PublicationTarget& target) {
    const std::string kind = Tr(target.kind());
    const std::string name = target.name();
    return name.empty() ? kind : kind + " " + name;
}
