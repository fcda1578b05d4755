// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Paths taken apart and joined as text, by the rules of std::filesystem::path
// on this system ('/' the only separator, no root name): the service's paths
// without the C++ library's filesystem code, which is over 100 kB of pages
// that a short run would otherwise touch for a few joins.

// The last element; "" when the path ends with a separator.
std::string PathFileName(std::string_view path);
// The file name up to its last dot; ".", ".." and ".name" stay whole.
std::string PathStem(std::string_view path);
// The path less its last element (and the separators before it); a path
// with no element beyond its root is its own parent.
std::string PathParent(std::string_view path);
// name under directory: name alone when it is absolute or directory is
// empty, otherwise with one separator between them unless directory ends
// with one.
std::string PathJoin(std::string_view directory, std::string_view name);
// The directory and each one above it that the path names, shortest first:
// for "/a/b", "/", "/a" and "/a/b"; a final separator gives the whole path once
// more, as iterating over the path's elements and appending each does.
std::vector<std::string> PathPrefixes(std::string_view path);
// The path without "." elements, "name/.." pairs, ".." right under the root
// and repeated separators, as std::filesystem::path::lexically_normal gives
// it; "." for a path that comes to nothing.
std::string PathLexicallyNormal(std::string_view path);
