// Times what keeping the run's record adds to a start-up: a start-up saves the record at each
// step (nine times when both servers start, growing as it goes) and the shutdown removes it.
// Prints the median and the slowest of ROUNDS start-ups in milliseconds. Built and run by
// scripts/bench-record.sh; not part of the test program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run/run_record_file.h"

namespace {

// The record of a start-up after each of its saves.
std::vector<RunRecord> StartupSteps(std::uint32_t round) {
    std::vector<RunRecord> steps;
    RunRecord record;
    record.launcher = {100000 + round, 123456789, "/media/stick/site/tarnel", "1000"};
    record.bootIdentity = "5b0c3a8e-1f7d-4c39-9c4e-2b1d7a6f0e11";
    record.runId = "5f3a-" + std::to_string(round);
    record.additionalFilesRewritten = true;
    steps.push_back(record);
    record.deleteTempFolder = true;
    record.baseFolder = "/media/stick/site/";
    record.mirrorFolder = "/tmp/mirror/";
    record.deleteMirror = true;
    record.mySqlDataFolder = "server/mysql/data";
    steps.push_back(record);
    record.tempFolder = "/tmp/Kalvoro_" + std::to_string(record.launcher.id) + "/";
    record.tempFolderIdentity = "2049:131090:1000";
    steps.push_back(record);
    record.hostsEntryAdded = true;
    record.hostsName = "site.local";
    record.hostsAddress = "192.0.2.7";
    steps.push_back(record);
    record.webPort = 8080;
    record.databasePort = 3306;
    steps.push_back(record);
    record.webServerStarted = true;
    steps.push_back(record);
    record.webServer = {200000 + round, 123456800, "/media/stick/site/server/Apache/bin/Apache", "1000"};
    steps.push_back(record);
    record.databaseServerStarted = true;
    record.databaseConfigFolder = record.tempFolder;
    record.databaseAdminTool = "/media/stick/site/server/mysql/bin/mysqladmin";
    steps.push_back(record);
    record.databaseServer = {300000 + round, 123456900, "/media/stick/site/server/mysql/bin/mysqld", "1000"};
    steps.push_back(record);
    return steps;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_run_record FOLDER/ [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 50;
    std::vector<double> startups;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<RunRecord> steps = StartupSteps(static_cast<std::uint32_t>(round));
        const auto start = std::chrono::steady_clock::now();
        RunRecordFile file(argv[1], steps.front().launcher);
        for (const RunRecord& step : steps)
            if (!file.Save(step)) return 1;
        file.Remove();
        startups.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(startups.begin(), startups.end());
    std::printf("%zu saves and the removal a start-up: median %.3f ms, slowest %.3f ms (%d start-ups)\n",
                StartupSteps(0).size(), startups[startups.size() / 2], startups.back(), rounds);
    return 0;
}
