// What the soaks need of the host VM's class-file reader and of the built
// class files, behind plain declarations (see soak_parse.cpp).
#pragma once

#include <string>
#include <vector>

// The class block the host VM's reader made of the bytes, or null.
void* SoakParseClass(const unsigned char* bytes, unsigned length);
// The catch classes of all parsed classes resolved among themselves.
void SoakResolveCatchClasses(void* const* classes, unsigned count);
// Every .class file below dir, in directory order.
void SoakFindClassFiles(const std::string& dir, std::vector<std::string>* out);
