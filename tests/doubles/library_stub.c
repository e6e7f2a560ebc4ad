/* A shared library that loads but has none of the functions parvend looks
   for: a library of the right name from another build or another program. */
int parvend_library_stub(void) { return 0; }
