// Clang build only (see CMakeLists.txt): one zero word after the export object's
// address table, inside the export directory. dlltool ends its .edata with the
// address table, and lld makes the directory end exactly there; the word keeps
// the directory's extent as GNU ld's (table, then more data), which readers of
// the table such as objdump expect. Sections named .edata$... follow .edata.
__asm__(".section .edata$z,\"dr\"\n\t.long 0\n\t.text");
