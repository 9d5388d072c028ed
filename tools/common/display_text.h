// Numbers as the programs show them to people.
#pragma once

#include <string>

// Minutes and seconds, "12:05", and from an hour on hours too: "2:03:18".
std::string clock_time(double seconds);
// A speed as how far it lies off nominal: 1.032 is "+3.2%".
std::string speed_percent(double speed);
// Whole decibels: -0.3 is "0 dB".
std::string decibels(double db);
