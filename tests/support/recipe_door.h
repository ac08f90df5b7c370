// The built door in the place a recipe names (/usr/bin/quillo): a script that
// runs this build, leaving out the few recipe options this build lacks.
#pragma once

#include <fstream>
#include <string>

#include "support/real_process.h"
#include "support/text_files.h"

namespace quillo_test {

// The recipes name a few options that a build of the door may not have (a
// tree whose door is older than its recipes). Such a build runs a recipe's
// line without them, and the test says what was left out; any other option
// the build refuses still fails the recipe.
struct RecipeOption {
    const char* name;
    const char* value;
};
inline constexpr RecipeOption kNewerRecipeOptions[] = {
    {"--drop-file", "door32"}, {"--drop-file", "door"}, {"--charset", "utf8-in"}};

// Whether this build takes the option with that value.
inline bool build_takes(const std::string& name, const std::string& value) {
    return run_command("'" QUILLO_BINARY "' " + name + " " + value +
                       " --version > /dev/null 2>&1 && echo yes") == "yes\n";
}

// Writes DIR/quillo-as-built, which runs this build with the options given
// it, less those of kNewerRecipeOptions the build lacks (each one written
// to DIR/left-out); returns its path.
inline std::string write_door_as_built(const std::string& dir) {
    std::string cases;
    for (const RecipeOption& option : kNewerRecipeOptions)
        if (!build_takes(option.name, option.value))
            cases += std::string("        '") + option.name + "=" + option.value + "') echo \"$1 $2\" >> '" +
                     dir + "/left-out'; shift 2 ;;\n";
    std::string path = dir + "/quillo-as-built";
    std::ofstream(path) << "#!/bin/bash\n"
                           "kept=()\n"
                           "while (($#)); do\n"
                           "    case \"$1=${2-}\" in\n"
                        << cases
                        << "        *) kept+=(\"$1\"); shift ;;\n"
                           "    esac\n"
                           "done\n"
                           "exec '" QUILLO_BINARY "' \"${kept[@]}\"\n";
    run_command("chmod 755 '" + path + "'");
    return path;
}

// What the script left out of the lines it ran, one option a line.
inline std::string left_out(const std::string& dir) {
    return read_text(dir + "/left-out");
}

}  // namespace quillo_test
