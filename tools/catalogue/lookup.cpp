// Answers look-ups read from standard input, one a line: manufacturer, model and category
// separated by tabs. Prints one line per look-up: the models found, closest first, separated
// by tabs (an empty line when nothing was found). Used by the technician-table test and bench.
#include <iostream>
#include <string>

#include "catalogue.h"

int main()
{
    using namespace velmora::catalogue;
    const auto catalogue = Catalogue::builtin();
    std::string line;
    while (std::getline(std::cin, line)) {
        Query query;
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            std::cerr << "expected manufacturer<TAB>model<TAB>category: " << line << '\n';
            return 2;
        }
        query.manufacturer = line.substr(0, first);
        query.model = line.substr(first + 1, second - first - 1);
        query.category = line.substr(second + 1);
        bool tab = false;
        for (const Entry *entry : catalogue->find(query)) {
            if (tab) std::cout << '\t';
            std::cout << entry->model;
            tab = true;
        }
        std::cout << '\n';
    }
    return 0;
}
