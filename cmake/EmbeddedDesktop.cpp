// The desktop module's bytes, inside the executable. Page-aligned in a section
// of their own, so a run without the desktop never reads (or keeps resident)
// a single page of them.
#ifndef QUORVEL_DESKTOP_MODULE_FILE
#error "QUORVEL_DESKTOP_MODULE_FILE names the stripped desktop module"
#endif

// clang-format off
asm(".section .rodata.quorvel_desktop,\"a\",@progbits\n"
    ".balign 4096\n"
    ".globl quorvel_desktop_module\n"
    "quorvel_desktop_module:\n"
    ".incbin \"" QUORVEL_DESKTOP_MODULE_FILE "\"\n"
    ".globl quorvel_desktop_module_end\n"
    "quorvel_desktop_module_end:\n"
    ".previous\n");
// clang-format on
