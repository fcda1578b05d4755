// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/PathText.h"

namespace {

// Where the root directory ends: the run of leading separators.
std::size_t RootEnd(std::string_view path) {
    const std::size_t end = path.find_first_not_of('/');
    return end == std::string_view::npos ? path.size() : end;
}

}  // namespace

std::string PathFileName(std::string_view path) {
    if (path.empty() || path.back() == '/') {
        return {};
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PathStem(std::string_view path) {
    std::string name = PathFileName(path);
    if (name == "." || name == "..") {
        return name;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name;
    }
    name.resize(dot);
    return name;
}

std::string PathParent(std::string_view path) {
    const std::size_t root = RootEnd(path);
    if (root == path.size()) {
        return std::string(path);  // empty, or the root alone
    }
    std::size_t end = path.size();
    if (path.back() != '/') {
        // Leave out the last element.
        end = path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
    }
    // Then the separators before it; of the root, one stays.
    while (end > root && path[end - 1] == '/') {
        --end;
    }
    if (end <= root) {
        return root > 0 ? "/" : "";
    }
    return std::string(path.substr(0, end));
}

std::string PathJoin(std::string_view directory, std::string_view name) {
    if (!name.empty() && name.front() == '/') {
        return std::string(name);
    }
    std::string joined(directory);
    if (!PathFileName(directory).empty()) {
        joined += '/';
    }
    joined += name;
    return joined;
}

std::vector<std::string> PathPrefixes(std::string_view path) {
    std::vector<std::string> prefixes;
    std::string built;
    std::size_t at = RootEnd(path);
    if (at > 0) {
        // The root is one element, written as one separator unless it is
        // the whole path.
        built = at == path.size() ? std::string(path) : "/";
        prefixes.push_back(built);
    }
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        built = PathJoin(built, path.substr(at, end - at));
        prefixes.push_back(built);
        if (slash == std::string_view::npos) {
            break;
        }
        at = path.find_first_not_of('/', slash);
        if (at == std::string_view::npos) {
            // A final separator: the empty file name, appended.
            built = PathJoin(built, "");
            prefixes.push_back(built);
            break;
        }
    }
    return prefixes;
}

std::string PathLexicallyNormal(std::string_view path) {
    if (RootEnd(path) == path.size()) {
        return std::string(path);  // empty, or the root alone
    }
    const bool rooted = path.front() == '/';
    // The elements after the root; "" stands for a final separator.
    std::vector<std::string_view> kept;
    std::size_t at = RootEnd(path);
    bool dirLast = false;  // the last element read was ".", "" or a removed ".."
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view element = path.substr(at, end - at);
        if (element == ".") {
            dirLast = true;
        } else if (element == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                dirLast = true;
            } else if (rooted && kept.empty()) {
                dirLast = true;  // nothing is above the root
            } else {
                kept.push_back(element);
                dirLast = false;
            }
        } else {
            kept.push_back(element);
            dirLast = false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        at = path.find_first_not_of('/', slash);
        if (at == std::string_view::npos) {
            dirLast = true;  // a final separator
            break;
        }
    }
    std::string normal = rooted ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        normal += kept[i];
        if (i + 1 < kept.size()) {
            normal += '/';
        }
    }
    // A directory named last keeps its separator, unless ".." ends the path.
    if (dirLast && !kept.empty() && kept.back() != "..") {
        normal += '/';
    }
    if (normal.empty()) {
        return ".";
    }
    return normal;
}
