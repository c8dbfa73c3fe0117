// Capacity per cell from one discharge (or charge) that reaches a knee: the
// charge counted from the pack current between a cell's first reading and
// the end of the run, over the states of charge read from its voltage at
// both ends through the chemistry's curve. A reading under load is taken
// back to rest with the cell's resistance, which the end of the run gives:
// the current stopping is a step like any other.
// Times in seconds of the pack's own clock, currents in A (positive charging).
#pragma once

#include "core/analysis_curve.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace core {

struct CapacityOptions {
    Chemistry chemistry = Chemistry::Lfp;
    double restAmps = 1;       // |I| at most: at rest
    double loadAmps = 5;       // |I| at least: the run
    double steadyShare = 0.05; // of |I|: the current around a reading held still
};

struct CellCapacity {
    int bic = 0;
    int cell = 0;
    double capacityAh = 0;
    double confidence = 0; // 1: the readings pin it within a few tenths of a per cent; 0: 5 % or worse
    double startSoc = 0;
    double endSoc = 0;
    double resistanceMohm = 0; // from the end of the run (0 when the run started at rest)
};

class CapacityCount {
public:
    explicit CapacityCount(CapacityOptions options = {});

    void addCurrent(double seconds, double amps);
    void addCells(double seconds, int bic, const std::vector<int> &millivolts);

    // A run was seen and has ended; the cells read at rest since.
    bool runEnded() const { return ended_; }
    bool boardDone(int bic) const;
    // The cells read through a whole run, by board and cell.
    std::vector<CellCapacity> cells() const;
    // The lowest capacities first, at most n.
    std::vector<CellCapacity> weakest(std::size_t n) const;
    // Near the end of a run: some cell under load past the knee's start.
    bool nearEnd() const { return nearEnd_; }
    // The cells furthest along (lowest while discharging), at most n: read them more.
    std::vector<std::pair<int, int>> leading(std::size_t n) const;
    // Charge counted since the first current, Ah.
    double chargeAh() const { return charge_; }

private:
    struct Reading {
        double seconds = 0;
        double amps = 0;
        double charge = 0; // Ah counted at the reading
        int millivolts = 0;
    };
    struct Cell {
        std::optional<Reading> first, lastLoad, rest;
    };
    struct Pending {
        double seconds = 0;
        std::vector<int> millivolts;
    };
    void take(int bic, const Pending &p, double amps);
    std::optional<CellCapacity> estimate(int bic, int cell, const Cell &c) const;

    CapacityOptions options_;
    bool haveCurrent_ = false;
    double at_ = 0;
    double amps_ = 0;
    double charge_ = 0;
    bool running_ = false; // a run is on
    bool ended_ = false;
    double endCharge_ = 0;
    double runAmps_ = 0;
    bool nearEnd_ = false;
    std::map<int, Pending> pending_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::map<std::pair<int, int>, int> latest_; // mV under load
};

} // namespace core
