// The GPKI file stem a listed path names. File names come from whatever lies in a class folder of a
// medium, so the reading is kept apart from the listing and read on its own by the fuzz build.
#pragma once

#include <string_view>

// The GPKI file stem and certificate extension a path names, when it names one: the last ".cer"
// (else ".der") gives the extension, the last "_sig" (else "_env") ends the stem, and a stem
// with a "." is not one. The stem points into path, the extension to a constant.
bool gpkiStemOf(std::string_view path, std::string_view &stem, std::string_view &extension);
