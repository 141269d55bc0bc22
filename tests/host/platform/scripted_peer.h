// Peers played from the fuzz input: every socket the code under test
// connects takes the next connection's bytes (the input split at form
// feeds) and receives them in changing piece sizes; everything sent is
// kept and checked to be whole protocol lines. A connection whose bytes
// begin with "ENDLESS:" sends the rest over and over without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scripted_peer {

// Starts a new script; earlier connections read nothing more.
void load(const uint8_t* data, size_t size);
// Texts sent so far in this script, in order.
const std::vector<std::string>& sent();
// Connections made so far in this script.
int connections();

} // namespace scripted_peer
