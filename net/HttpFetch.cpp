// Placeholder: the libcurl fetch is written in its own change.
#include "net/detectIPphp.h"

FetchResult FetchCheckPage(const std::string&) {
    return {};
}
bool IsAddressBody(const std::string&) {
    return false;
}
