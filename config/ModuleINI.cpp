// Placeholder: the profile layer is written in its own change.
#include "config/ModuleINI.h"

#include "config/FileIO.h"

std::string ReadProfileValue(std::string_view, std::string_view, std::string_view) {
    return {};
}

std::string WriteProfileValue(std::string_view file, std::string_view, std::string_view,
                              std::string_view) {
    return std::string(file);
}

std::string LireINI(const ProgramLocation& where, std::string_view section, std::string_view key) {
    auto bytes = ReadWholeFile(where.configPath());
    return bytes ? ReadProfileValue(*bytes, section, key) : std::string();
}

bool EcrireINI(const ProgramLocation& where, std::string_view section, std::string_view key,
               std::string_view value) {
    auto bytes = ReadWholeFile(where.configPath());
    return WriteFileAtomically(where.configPath(),
                               WriteProfileValue(bytes ? *bytes : "", section, key, value),
                               NewFileMode::OwnerOnly);
}
