// SPDX-License-Identifier: GPL-3.0-or-later
// Built into the program and the test executables of the sanitizer tree only
// (-DQUORVEL_SANITIZE=ON): what LeakSanitizer leaves out, carried by the
// executables themselves, so a program a test starts with an environment of
// its own keeps them.
//
// Each entry names a third-party library; an entry matches a report with a
// frame in that library, and none of our code allocates through these
// libraries itself, so a leak of ours still shows.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return
        // fontconfig keeps its configuration and font caches for the life of
        // the process on purpose (Qt's font database loads them once; FcFini
        // is never called).
        "leak:libfontconfig.so\n"
        // libssh2 (under libcurl's SFTP) loses a few bytes on the error path
        // of a key file it cannot use.
        "leak:libssh2.so\n"
        // GLib (under libsecret's D-Bus calls to the keyring) keeps small
        // blocks of its worker threads; the reports end in g_malloc0 with no
        // frame of ours, and none of our code calls g_malloc0.
        "leak:libglib-2.0.so\n";
}
