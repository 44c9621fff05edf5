#pragma once
// Trust for the game's TLS links (wss and https): the system's certificate store, plus
// one extra CA file when the settings name one (an operator's own CA, or a test's). The
// certificate and the host name are always verified; a link that fails either fails.
#include <string>

namespace tls {

// The extra CA file (PEM) of the clients made from now on; empty: the system's store alone.
void setExtraCaFile(std::string path);
const std::string& extraCaFile();

// Why the file cannot serve as a CA file (missing, unreadable, no certificate in it);
// empty when it can.
std::string checkCaFile(const std::string& path);

}  // namespace tls
