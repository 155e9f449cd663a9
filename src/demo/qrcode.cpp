// qrcode.cpp: demo q, which draws nothing on this build and returns at once.
#include "demo.h"

int qrcode_demo(glyphane*) { return 0; }
