// vtpty.cpp: the test terminal (a pseudo-terminal read by libvterm).
