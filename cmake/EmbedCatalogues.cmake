# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUT, a C++ source that holds the core's catalogues (PO files, given
# as LANGUAGES and FILES in the same order) as text (config/Catalogue.cpp).
set(text "// Made by the build from the core's catalogues; edit those, not this.\n")
string(APPEND text "#include <cstddef>\n\n")
# A catalogue outgrows the 64 KiB a string literal must be allowed at least;
# GCC and Clang take far longer ones.
string(APPEND text "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n")
string(APPEND text "struct EmbeddedCatalogue {\n    const char* language;\n    const char* po;\n};\n")
string(APPEND text "extern const EmbeddedCatalogue kEmbeddedCatalogues[];\n")
string(APPEND text "extern const std::size_t kEmbeddedCatalogueCount;\n")
string(APPEND text "const EmbeddedCatalogue kEmbeddedCatalogues[] = {\n")
list(LENGTH LANGUAGES count)
if(count EQUAL 0)
    string(APPEND text "    {\"\", \"\"},\n")
endif()
foreach(language file IN ZIP_LISTS LANGUAGES FILES)
    file(READ ${file} po)
    string(APPEND text "    {\"${language}\", R\"quorvel_po(${po})quorvel_po\"},\n")
endforeach()
string(APPEND text "};\n")
string(APPEND text "const std::size_t kEmbeddedCatalogueCount = ${count};\n")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
