#include "builtin_dataset.h"

// The assembler copies the file in at build time; CMake names it and rebuilds this
// file when it changes.
#ifndef VELMORA_CATALOGUE_DATASET
#error "VELMORA_CATALOGUE_DATASET must name the dataset file"
#endif

asm(".section .rodata\n"
    ".global velmora_catalogue_dataset_begin\n"
    "velmora_catalogue_dataset_begin:\n"
    ".incbin \"" VELMORA_CATALOGUE_DATASET "\"\n"
    ".global velmora_catalogue_dataset_end\n"
    "velmora_catalogue_dataset_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char velmora_catalogue_dataset_begin[];
extern "C" const char velmora_catalogue_dataset_end[];

namespace velmora::catalogue {

std::string_view builtin_dataset()
{
    return {velmora_catalogue_dataset_begin,
            static_cast<size_t>(velmora_catalogue_dataset_end - velmora_catalogue_dataset_begin)};
}

} // namespace velmora::catalogue
