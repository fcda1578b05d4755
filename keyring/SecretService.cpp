// SPDX-License-Identifier: GPL-3.0-or-later
// The keyring on libsecret: the Secret Service on the session bus. It builds
// into a module of its own (quorvel_keyring.so), loaded at the first keyring
// call, so a program that keeps its password in the file maps none of
// libsecret and GLib.
#include "keyring/SecretService.h"
#include "base/Catalogue.h"

// libsecret's headers use GLib's conventions, which the project's warnings
// would flag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#include <libsecret/secret.h>
#pragma GCC diagnostic pop

#include <cstring>
#include <optional>
#include <utility>

#include "net/TransferAbort.h"

// Why every call goes through the asynchronous functions on a private main
// context: the synchronous ones wait without a bound (a service that never
// answers, a prompt nobody sees), and a private context keeps this thread's
// calls apart from any loop that runs elsewhere in the process (Qt's on the
// GUI thread runs GLib's default context).

namespace {

const SecretSchema* PasswordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "example.quorvel.Quorvel.FtpPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"login", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Where an asynchronous call's result lands. It lives on the heap: a call
// given up on (timed out, aborted) may still hold it, and it is then left to
// that call, which no one will ever run (its context is no longer iterated).
struct Landing {
    GAsyncResult* result = nullptr;
};

void Landed(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<Landing*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

// A private main context, the thread default while it lives, with a bound and
// a cancellable shared by the calls made under it.
class PrivateLoop {
  public:
    explicit PrivateLoop(std::chrono::milliseconds bound)
        : context_(g_main_context_new()),
          cancellable_(g_cancellable_new()),
          deadline_(std::chrono::steady_clock::now() + bound),
          abort_(TransferAbortScope::current()) {
        g_main_context_push_thread_default(context_);
    }
    ~PrivateLoop() {
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    PrivateLoop(const PrivateLoop&) = delete;
    PrivateLoop& operator=(const PrivateLoop&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // The calls from now on get bound, counted from now.
    void rebound(std::chrono::milliseconds bound) {
        deadline_ = std::chrono::steady_clock::now() + bound;
    }
    Landing* landing() {
        landing_ = new Landing;
        return landing_;
    }
    // The result of the call that got landing(), or null when it did not end
    // in time or the abort switch was thrown (ended() says which).
    GAsyncResult* await() {
        Landing* landing = std::exchange(landing_, nullptr);
        while (landing->result == nullptr) {
            if (abort_ != nullptr && abort_->aborted()) {
                ended_ = KeyringStatus::Aborted;
            } else if (std::chrono::steady_clock::now() >= deadline_) {
                ended_ = KeyringStatus::TimedOut;
            }
            if (ended_ != KeyringStatus::Done) {
                return giveUp(landing);
            }
            iterate(50);
        }
        GAsyncResult* result = landing->result;
        delete landing;
        return result;
    }
    KeyringStatus ended() const { return ended_; }

  private:
    void iterate(unsigned ms) {
        // A short timer wakes the iteration, so the bound and the switch are seen.
        GSource* tick = g_timeout_source_new(ms);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context_);
        g_main_context_iteration(context_, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    GAsyncResult* giveUp(Landing* landing) {
        // A cancelled call dismisses its prompt and ends soon; one that does
        // not end in a moment is left behind with its landing.
        g_cancellable_cancel(cancellable_);
        const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (landing->result == nullptr && std::chrono::steady_clock::now() < grace) {
            iterate(20);
        }
        if (landing->result != nullptr) {
            g_object_unref(landing->result);
            delete landing;
        }
        return nullptr;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    std::chrono::steady_clock::time_point deadline_;
    TransferAbort* abort_;
    Landing* landing_ = nullptr;
    KeyringStatus ended_ = KeyringStatus::Done;
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    std::string message() const { return error != nullptr ? error->message : "no detail"; }
};

KeyringOutcome Outcome(KeyringStatus status, const std::string& detail = {}) {
    KeyringOutcome outcome;
    outcome.status = status;
    switch (status) {
        case KeyringStatus::Done:
            break;
        case KeyringStatus::NotFound:
            outcome.cause = CauseText(
                "the keyring holds no FTP password for %1; store it with quorvel "
                "--store-password or in the settings window",
                {detail});
            break;
        case KeyringStatus::NoKeyring:
            outcome.cause = CauseText(
                "no keyring (Secret Service) answers on the session bus (%1); start the "
                "desktop's keyring (GNOME Keyring, KWallet or KeePassXC) in this session, or "
                "untick \"Keep the password in the keyring\" in the settings to keep it in the "
                "file",
                {detail});
            break;
        case KeyringStatus::NoDefault:
            // One runs (started on demand), but no log-in made its default
            // keyring: starting it again would change nothing.
            outcome.cause = CauseText(
                "the keyring answers but has no default keyring to keep the password in; create "
                "a default keyring in the desktop's keyring manager (for GNOME Keyring: in "
                "Passwords and Keys, a new password keyring, then Set as Default), or untick "
                "\"Keep the password in the keyring\" in the settings to keep it in the file");
            break;
        case KeyringStatus::Locked:
            outcome.cause = CauseText(
                "the keyring that holds the FTP password is locked; unlock it (log in to the "
                "desktop, or start the desktop program, which asks for it) and try again (the "
                "service tries again by itself)");
            break;
        case KeyringStatus::Refused:
            outcome.cause = CauseText(
                "the keyring that holds the FTP password stayed locked (its unlock was refused or "
                "dismissed); unlock it and try again");
            break;
        case KeyringStatus::TimedOut:
            outcome.cause = CauseText(
                "the keyring did not answer in time (%1); check that it runs and answer its "
                "unlock prompt, if one shows",
                {detail});
            break;
        case KeyringStatus::Aborted:
            outcome.cause = CauseText("the keyring call was stopped");
            break;
        case KeyringStatus::Failed:
            outcome.cause = CauseText(
                "the keyring refused (%1); start the desktop's keyring (GNOME Keyring, KWallet or "
                "KeePassXC) in this session, or untick \"Keep the password in the keyring\" in "
                "the settings to keep it in the file",
                {detail});
            break;
    }
    return outcome;
}

KeyringOutcome FromLoop(const PrivateLoop& loop, std::chrono::milliseconds bound) {
    return Outcome(loop.ended(),
                   "no answer within " + std::to_string(bound.count() / 1000) + " seconds");
}

// What a failed call's error means.
KeyringOutcome FromError(const GError* error, KeyringUnlock unlock) {
    const std::string message = error != nullptr ? error->message : "no detail";
    if (error == nullptr) {
        return Outcome(KeyringStatus::Failed, message);
    }
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
         error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_NO_REPLY ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
         error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
         error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_FILE_NOT_FOUND ||
         error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_UNKNOWN_METHOD ||
         error->code == G_DBUS_ERROR_UNKNOWN_OBJECT)) {
        return Outcome(KeyringStatus::NoKeyring, message);
    }
    if (error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CLOSED ||
         error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_FAILED ||
         error->code == G_IO_ERROR_INVALID_ARGUMENT || error->code == G_IO_ERROR_NOT_CONNECTED)) {
        // No session bus at all (no address, or nothing listens at it).
        return Outcome(KeyringStatus::NoKeyring, message);
    }
    if ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
        (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)) {
        // Cancelled without our cancel: the prompt was dismissed.
        return Outcome(unlock == KeyringUnlock::Prompt ? KeyringStatus::Refused
                                                       : KeyringStatus::Locked);
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
        return Outcome(KeyringStatus::NoDefault);
    }
    return Outcome(KeyringStatus::Failed, message);
}

// The server and login as the keyring's attributes hold them: D-Bus strings
// are UTF-8.
KeyringOutcome NamesProblem(const std::string& server, const std::string& login) {
    if (!g_utf8_validate(server.data(), static_cast<gssize>(server.size()), nullptr) ||
        !g_utf8_validate(login.data(), static_cast<gssize>(login.size()), nullptr)) {
        return Outcome(KeyringStatus::Failed,
                       "the FTP host or the Login is not UTF-8 text, which the keyring cannot "
                       "hold as a name");
    }
    return Outcome(KeyringStatus::Done);
}

// A session bus connection of the call's own. GLib's shared one (g_bus_get)
// is born with exit-on-close set, and raises SIGTERM when its bus goes away
// (logout, a bus that dies) before anyone can clear it; a private connection
// never ends the process, and no other code in the process can get it.
class SessionBus {
  public:
    SessionBus(PrivateLoop& loop, std::chrono::milliseconds bound) {
        // Finding the address may start an autolaunched bus, which blocks: on
        // a worker, so that the bound holds.
        GTask* find = g_task_new(nullptr, loop.cancellable(), Landed, loop.landing());
        g_task_run_in_thread(find, [](GTask* task, gpointer, gpointer, GCancellable* cancel) {
            GError* error = nullptr;
            gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, &error);
            if (address == nullptr) {
                g_task_return_error(task, error);
            } else {
                g_task_return_pointer(task, address, g_free);
            }
        });
        g_object_unref(find);
        GAsyncResult* result = loop.await();
        if (result == nullptr) {
            failure_ = FromLoop(loop, bound);
            return;
        }
        ErrorHolder e;
        gchar* address = static_cast<gchar*>(g_task_propagate_pointer(G_TASK(result), &e.error));
        g_object_unref(result);
        if (address == nullptr) {
            failure_ = Outcome(KeyringStatus::NoKeyring, "no session bus: " + e.message());
            return;
        }
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, loop.cancellable(), Landed, loop.landing());
        g_free(address);
        result = loop.await();
        if (result == nullptr) {
            failure_ = FromLoop(loop, bound);
            return;
        }
        bus_ = g_dbus_connection_new_for_address_finish(result, &e.error);
        g_object_unref(result);
        if (bus_ == nullptr) {
            failure_ = Outcome(KeyringStatus::NoKeyring, "no session bus: " + e.message());
        }
    }
    ~SessionBus() {
        if (bus_ != nullptr) {
            // Closed, not only released: a call given up on may still hold
            // it, and would keep its socket open for good.
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    GDBusConnection* get() const { return bus_; }
    const KeyringOutcome& failure() const { return failure_; }

  private:
    GDBusConnection* bus_ = nullptr;
    KeyringOutcome failure_;
};

// libsecret's service on a connection of our choosing. Its constructor points
// every service at the shared session bus (it sets the proxy's bus type after
// the construction properties, and GDBusProxy then aborts on the connection
// it was also given); this type's constructor takes the bus type back, so
// the proxy keeps the connection it was built with.
GObject* (*gServiceConstructor)(GType, guint, GObjectConstructParam*) = nullptr;

GObject* ConstructOnGivenConnection(GType type, guint count, GObjectConstructParam* properties) {
    GObject* object = gServiceConstructor(type, count, properties);
    g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
    return object;
}

GType ServiceOnConnectionType() {
    static const GType type = [] {
        GTypeQuery parent{};
        g_type_query(SECRET_TYPE_SERVICE, &parent);
        return g_type_register_static_simple(
            SECRET_TYPE_SERVICE, "QuorvelSecretServiceOnConnection", parent.class_size,
            [](gpointer klass, gpointer) {
                GObjectClass* object = G_OBJECT_CLASS(klass);
                gServiceConstructor = object->constructor;
                object->constructor = ConstructOnGivenConnection;
            },
            parent.instance_size, nullptr, static_cast<GTypeFlags>(0));
    }();
    return type;
}

enum class DefaultCollection { Present, Missing, Unknown };

// Whether the service names a default collection (its alias "default", the
// one the password is stored in). A keyring started on demand has none until
// the user makes one: no log-in made its login keyring.
DefaultCollection ReadDefaultAlias(PrivateLoop& loop, GDBusConnection* bus,
                                   std::chrono::milliseconds bound) {
    g_dbus_connection_call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service", "ReadAlias",
                           g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, static_cast<int>(bound.count()),
                           loop.cancellable(), Landed, loop.landing());
    GAsyncResult* result = loop.await();
    if (result == nullptr) {
        return DefaultCollection::Unknown;
    }
    ErrorHolder failed;
    GVariant* reply = g_dbus_connection_call_finish(bus, result, &failed.error);
    g_object_unref(result);
    if (reply == nullptr) {
        return DefaultCollection::Unknown;
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    const bool missing = std::strcmp(path, "/") == 0;
    g_variant_unref(reply);
    return missing ? DefaultCollection::Missing : DefaultCollection::Present;
}

// The open service, or the outcome that says why there is none.
class OpenService {
  public:
    OpenService(PrivateLoop& loop, std::chrono::milliseconds bound, KeyringUnlock unlock)
        : bus_(loop, bound) {
        if (bus_.get() == nullptr) {
            failure_ = bus_.failure();
            return;
        }
        // What secret_service_open() makes, on this call's connection (the
        // bus name as libsecret takes it).
        const gchar* name = g_getenv("SECRET_SERVICE_BUS_NAME");
        g_async_initable_new_async(
            ServiceOnConnectionType(), G_PRIORITY_DEFAULT, loop.cancellable(), Landed,
            loop.landing(), "g-flags", G_DBUS_PROXY_FLAGS_NONE, "g-connection", bus_.get(),
            "g-name", name != nullptr ? name : "org.freedesktop.secrets", "g-object-path",
            "/org/freedesktop/secrets", "g-interface-name", "org.freedesktop.Secret.Service",
            "flags", SECRET_SERVICE_NONE, nullptr);
        GAsyncResult* result = loop.await();
        if (result == nullptr) {
            failure_ = FromLoop(loop, bound);
            return;
        }
        ErrorHolder e;
        GObject* source = g_async_result_get_source_object(result);
        GObject* made = g_async_initable_new_finish(G_ASYNC_INITABLE(source), result, &e.error);
        g_object_unref(source);
        g_object_unref(result);
        service_ = made != nullptr ? SECRET_SERVICE(made) : nullptr;
        if (service_ == nullptr) {
            failure_ = FromError(e.error, unlock);
        }
    }
    ~OpenService() {
        if (service_ != nullptr) {
            g_object_unref(service_);
        }
    }
    OpenService(const OpenService&) = delete;
    OpenService& operator=(const OpenService&) = delete;

    SecretService* get() const { return service_; }
    const KeyringOutcome& failure() const { return failure_; }

  private:
    SessionBus bus_;
    SecretService* service_ = nullptr;
    KeyringOutcome failure_;
};

std::chrono::milliseconds BoundFor(KeyringUnlock unlock) {
    return unlock == KeyringUnlock::Prompt ? kKeyringPromptBound : kKeyringCallBound;
}

GHashTable* Attributes(const std::string& server, const std::string& login) {
    return secret_attributes_build(PasswordSchema(), "server", server.c_str(), "login",
                                   login.c_str(), nullptr);
}

// One call's opening: the names checked, a private loop, the service open
// (which answers at once), then the bound of what follows, which may wait
// for the user at a prompt.
struct Opened {
    Opened(const std::string& server, const std::string& login, KeyringUnlock unlock)
        : bound(BoundFor(unlock)), failure(NamesProblem(server, login)) {
        if (!failure.ok()) {
            return;
        }
        service.emplace(loop, kKeyringCallBound, unlock);
        if (service->get() == nullptr) {
            failure = service->failure();
            return;
        }
        loop.rebound(bound);
        attributes = Attributes(server, login);
    }
    ~Opened() {
        if (attributes != nullptr) {
            g_hash_table_unref(attributes);
        }
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    bool ok() const { return failure.ok(); }

    // A call that failed, or found nothing, on a service without a default
    // collection: that is the cause, and its own remedy (store and look-up
    // alike, so that a look-up does not send the user to a store that fails).
    KeyringOutcome withoutDefault(KeyringOutcome failed) {
        if (failed.status != KeyringStatus::NoKeyring && failed.status != KeyringStatus::Failed &&
            failed.status != KeyringStatus::NotFound) {
            return failed;
        }
        loop.rebound(kKeyringCallBound);
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service->get()));
        return ReadDefaultAlias(loop, bus, kKeyringCallBound) == DefaultCollection::Missing
                   ? Outcome(KeyringStatus::NoDefault)
                   : failed;
    }

    PrivateLoop loop{kKeyringCallBound};
    std::optional<OpenService> service;
    std::chrono::milliseconds bound;
    KeyringOutcome failure;
    GHashTable* attributes = nullptr;  // the item's server and login, once open
};

}  // namespace

KeyringOutcome SecretServiceStore(const std::string& server, const std::string& login,
                                  std::string_view password, KeyringUnlock unlock) {
    Opened call(server, login, unlock);
    if (!call.ok()) {
        return call.failure;
    }
    SecretValue* value =
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    const std::string label = KeyringLabel(server, login);
    secret_service_store(call.service->get(), PasswordSchema(), call.attributes,
                         SECRET_COLLECTION_DEFAULT, label.c_str(), value, call.loop.cancellable(),
                         Landed, call.loop.landing());
    secret_value_unref(value);  // the call holds its own reference
    GAsyncResult* result = call.loop.await();
    if (result == nullptr) {
        return FromLoop(call.loop, call.bound);
    }
    ErrorHolder e;
    const gboolean stored = secret_service_store_finish(call.service->get(), result, &e.error);
    g_object_unref(result);
    return stored ? Outcome(KeyringStatus::Done) : call.withoutDefault(FromError(e.error, unlock));
}

KeyringOutcome SecretServiceLookup(const std::string& server, const std::string& login,
                                   KeyringUnlock unlock, SecretText& password) {
    password.wipe();
    Opened call(server, login, unlock);
    if (!call.ok()) {
        return call.failure;
    }
    const int flags =
        SECRET_SEARCH_LOAD_SECRETS | (unlock == KeyringUnlock::Prompt ? SECRET_SEARCH_UNLOCK : 0);
    secret_service_search(call.service->get(), PasswordSchema(), call.attributes,
                          static_cast<SecretSearchFlags>(flags), call.loop.cancellable(), Landed,
                          call.loop.landing());
    GAsyncResult* result = call.loop.await();
    if (result == nullptr) {
        return FromLoop(call.loop, call.bound);
    }
    ErrorHolder e;
    GList* items = secret_service_search_finish(call.service->get(), result, &e.error);
    g_object_unref(result);
    if (e.error != nullptr) {
        return call.withoutDefault(FromError(e.error, unlock));
    }
    bool locked = false;
    bool tooLong = false;
    for (GList* at = items; at != nullptr && password.empty(); at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Bounded as a password read from the user is: more is never a
            // password, and is neither cut nor copied.
            if (length > kKeyringPasswordMax) {
                tooLong = true;
            } else {
                password = SecretText(std::string_view(bytes, length));
            }
            secret_value_unref(value);  // libsecret wipes its own copy
        }
    }
    g_list_free_full(items, g_object_unref);
    if (!password.empty()) {
        return Outcome(KeyringStatus::Done);
    }
    if (tooLong) {
        return KeyringPasswordTooLong(server, login);
    }
    if (locked) {
        return Outcome(unlock == KeyringUnlock::Prompt ? KeyringStatus::Refused
                                                       : KeyringStatus::Locked);
    }
    return call.withoutDefault(Outcome(KeyringStatus::NotFound, KeyringAccount(server, login)));
}

KeyringOutcome SecretServiceForget(const std::string& server, const std::string& login) {
    const KeyringUnlock unlock = KeyringUnlock::Prompt;
    Opened call(server, login, unlock);
    if (!call.ok()) {
        return call.failure;
    }
    // A locked item is not removed: unlocked first (the prompt), or said so.
    secret_service_search(call.service->get(), PasswordSchema(), call.attributes,
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                          call.loop.cancellable(), Landed, call.loop.landing());
    GAsyncResult* result = call.loop.await();
    if (result == nullptr) {
        return FromLoop(call.loop, call.bound);
    }
    ErrorHolder searchError;
    GList* items = secret_service_search_finish(call.service->get(), result, &searchError.error);
    g_object_unref(result);
    bool locked = false;
    for (GList* at = items; at != nullptr; at = at->next) {
        locked = locked || secret_item_get_locked(static_cast<SecretItem*>(at->data));
    }
    g_list_free_full(items, g_object_unref);
    if (searchError.error != nullptr || locked) {
        return searchError.error != nullptr ? FromError(searchError.error, unlock)
                                            : Outcome(KeyringStatus::Refused);
    }
    secret_service_clear(call.service->get(), PasswordSchema(), call.attributes,
                         call.loop.cancellable(), Landed, call.loop.landing());
    result = call.loop.await();
    if (result == nullptr) {
        return FromLoop(call.loop, call.bound);
    }
    ErrorHolder e;
    const gboolean removed = secret_service_clear_finish(call.service->get(), result, &e.error);
    g_object_unref(result);
    if (e.error != nullptr) {
        return FromError(e.error, unlock);
    }
    return removed ? Outcome(KeyringStatus::Done)
                   : Outcome(KeyringStatus::NotFound, KeyringAccount(server, login));
}

bool SecretServiceAnswers(std::chrono::milliseconds bound) {
    PrivateLoop loop(bound);
    SessionBus bus(loop, bound);
    if (bus.get() == nullptr) {
        return false;
    }
    // The call starts a service the bus can activate, as a real use would; a
    // keyring without a default collection answers it, but could not keep
    // the password.
    return ReadDefaultAlias(loop, bus.get(), bound) == DefaultCollection::Present;
}

const KeyringBackend* SecretServiceBackend() {
    static const KeyringBackend backend{SecretServiceStore, SecretServiceLookup,
                                        SecretServiceForget, SecretServiceAnswers};
    return &backend;
}
