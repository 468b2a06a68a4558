#pragma once

#include <string>
#include <vector>

// Gives the process a new console and points standard output and error at it.
void AttachDebugConsole();

// The process's arguments after the program name, as UTF-8.
std::vector<std::string> GetUtf8CommandLineArguments();

// UTF-8 of a wide text; the empty text for none and for text that is not valid UTF-16.
std::string Utf8FromWide(const wchar_t* text);
