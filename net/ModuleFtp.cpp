// Placeholder: the libcurl upload is written in its own change.
#include "net/ModuleFtp.h"

bool EnvoyerFichierFtp(const std::string&, const std::string&, const std::string&,
                       const std::string&, const std::string&, const std::string&) {
    return false;
}
