// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side's texts in the program's language (base/Language.h): the
// windows' own catalogue, embedded in the module, and Qt's own texts (the
// buttons of standard dialogs, the context menus of text boxes).
#pragma once

class QCoreApplication;

// Installs the catalogues of the program's language; English, the source
// texts' own, needs none. Says whether the windows' catalogue was found.
bool InstallTranslations(QCoreApplication& application);
