// The faults a user's disk can really throw at the program, and the files that meet them,
// as the fault tests of the core and of the window both name them.
#pragma once

#include "model/NumberText.h"

#include <array>
#include <string>

namespace quorbel::test {

enum class Target { RowsFile, SubmissionFile, RunReport, GradingFile };
enum class Fault { FullDisk, ReadOnly, NameTakenByFolder };

// A run writes its files in this order and stops at the first that fails.
inline constexpr std::array<Target, 3> RunOrder{Target::RowsFile, Target::SubmissionFile,
                                                Target::RunReport};
inline constexpr std::array<Target, 4> AllTargets{Target::RowsFile, Target::SubmissionFile,
                                                  Target::RunReport, Target::GradingFile};

inline std::string fileName(Target target, const Date& date) {
    switch (target) {
    case Target::RowsFile:
        return "Quorbel_ratta.txt";
    case Target::SubmissionFile:
        return "Quorbel_" + dateText(date) + ".txt";
    case Target::RunReport:
        return "Quorbel_rapport_" + dateText(date) + ".txt";
    case Target::GradingFile:
        return "Quorbel_antal_ratt_" + dateText(date) + ".txt";
    }
    return {};
}

// The cause the user reads after "Kunde inte skriva filen <name>: ".
inline std::string causeOf(Fault fault) {
    switch (fault) {
    case Fault::FullDisk:
        return "disken är full";
    case Fault::ReadOnly:
        return "skrivskyddad enhet";
    case Fault::NameTakenByFolder:
        return "det finns en mapp med det namnet";
    }
    return {};
}

} // namespace quorbel::test
