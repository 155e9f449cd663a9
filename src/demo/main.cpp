// main.cpp: glyphane-demo's entry; the program itself is demo_main in demo.cpp, which the
// tests link without this file.
#include "demo.h"

int main(int argc, char** argv) { return demo_main(argc, argv); }
