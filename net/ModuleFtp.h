// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/NetLimits.h"
#include "net/UploadCause.h"
#include "ports/TransferTypes.h"

// The upload of one file, for every kind the "Domain Name" setting can name
// (net/UploadTarget.h): plain FTP, FTP over explicit or implicit TLS, SFTP.
// Here the entry of every kind and the FTP upload; the SFTP upload is
// net/SftpUpload.cpp, the steps both share net/UploadSession, the causes
// net/UploadCause.
//
// Every kind keeps the same contract: ok only once the server has confirmed
// the whole file; the time bounds of limits; no proxy; the password never in a
// URL, a log or a cause; every value with a CR, LF or NUL, an unknown kind and
// an unreadable local, CA or key file refused before anything is sent. Over
// TLS the password goes out only once TLS is up, the data connection is
// protected too, and the certificate must be trusted for the host name. Over
// SFTP the server's host key is pinned on first use into knownHostsPath and
// must match on every later upload. On failure, cause says in one line what
// failed and what to fix, with the server's own reply where it gave one.

// Logs in, changes to the directory and stores localPath there as remoteName:
// under remoteName + ".part" first, renamed over remoteName once whole, so the
// published file is never cut short (written in place, with a notice, when the
// server refuses the rename; the temporary file removed after a failed store
// where the server allows it). Mode 0644: over FTP set on the temporary file
// before the rename, after whatever stood under its name was deleted; a
// server that refuses to store that file or to set its mode gets the file
// written in place too (keeping its mode), with a notice. FTP kinds store it
// in text mode (type A); SFTP stores its bytes as they are, in one SSH
// session: mode 0644 before the rename, the published file moved aside
// (remoteName + ".prev") for the new one and dropped afterwards, and what an
// upload cut off there left put right first. A refused mode over SFTP gets
// the file written in place, keeping its mode, with a notice.
UploadResult EnvoyerFichierFtp(const UploadRequest& request, const TransferLimits& limits);

// Logs in, changes to the directory and lists it over the data connection an
// upload would use, storing nothing; remoteName and localPath are not used.
// A failure at the data connection says so. Over FTP the notice says when the
// server surely cannot set file modes (so uploads are written in place).
UploadResult CheckLogin(const UploadRequest& request, const TransferLimits& limits);
