/*
 * Hands the arguments and standard streams to the converter, returning its exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "wav2mid.hpp"

int main(int argc, char** argv)
{
    return tf::wav2mid::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
