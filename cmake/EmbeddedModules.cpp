// The bytes of the service and desktop modules, inside the executable.
// Page-aligned in sections of their own, so a run that does not load a module
// never reads (or keeps resident) a single page of it.
#if !defined(QUORVEL_SERVICE_MODULE_FILE) || !defined(QUORVEL_DESKTOP_MODULE_FILE)
#error "QUORVEL_SERVICE_MODULE_FILE and QUORVEL_DESKTOP_MODULE_FILE name the stripped modules"
#endif

// clang-format off
asm(".section .rodata.quorvel_service,\"a\",@progbits\n"
    ".balign 4096\n"
    ".globl quorvel_service_module\n"
    "quorvel_service_module:\n"
    ".incbin \"" QUORVEL_SERVICE_MODULE_FILE "\"\n"
    ".globl quorvel_service_module_end\n"
    "quorvel_service_module_end:\n"
    ".previous\n"
    ".section .rodata.quorvel_desktop,\"a\",@progbits\n"
    ".balign 4096\n"
    ".globl quorvel_desktop_module\n"
    "quorvel_desktop_module:\n"
    ".incbin \"" QUORVEL_DESKTOP_MODULE_FILE "\"\n"
    ".globl quorvel_desktop_module_end\n"
    "quorvel_desktop_module_end:\n"
    ".previous\n");
// clang-format on
