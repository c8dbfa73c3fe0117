// A pack with physics, for checking the tool's analyses against known cells:
// each cell has a state of charge, a capacity, an internal resistance, a
// self-discharge current and a balancer. Its voltage is the open-circuit
// voltage of its chemistry at its state of charge plus current times
// resistance. The simulated clock runs `timeScale` times the real one.
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

enum class Chemistry { Lfp, Nmc };
enum class Balancer { Ok, StuckOn, Dead };

// The simulator's own open-circuit curve (the analyses keep theirs), in volts
// for a state of charge from 0 to 1; outside it the ends hold.
double openCircuitVolts(Chemistry chemistry, double soc);

// "A@S,A@S,...": amperes (positive while charging) from S simulated seconds
// to the next point's; the last point's time is the period. Times ascend,
// the first is 0.
struct CurrentPoint {
    double amps = 0;
    double at = 0;
};
std::optional<std::vector<CurrentPoint>> parseCurrentProfile(const QByteArray &text, QByteArray *why);

// "BIC:CELL:r=MOHM,c=AH,leak=MA,soc=PCT,balancer=ok|stuck-on|dead,v=MV", any
// non-empty subset of the keys. v holds the reported voltage (0: an open
// sense wire) whatever the cell's charge.
struct CellOverride {
    int bic = 0;  // 1..253
    int cell = 0; // 1..16
    std::optional<double> resistanceMohm{}, capacityAh{}, leakMa{}, socPct{};
    std::optional<Balancer> balancer{};
    std::optional<int> fixedMillivolts{};
};
std::optional<CellOverride> parseCellOverride(const QByteArray &text, QByteArray *why);

struct PackOptions {
    bool enabled = false;
    Chemistry chemistry = Chemistry::Lfp;
    double capacityAh = 100;
    double resistanceMohm = 1.0;
    double spreadPct = 0; // capacity and resistance drawn within ±spread of the above
    double socPct = 60;
    std::vector<CurrentPoint> current; // empty: the pack rests
    int repeat = 1;                    // times the profile runs before its last value holds
    double timeScale = 1;              // simulated seconds per real second
    double balanceMa = 50;             // what a balancer bleeds while on
    std::vector<CellOverride> cells;
    std::uint32_t seed = 1; // of the spread
};

// The thresholds of the BMC's own parameters that the pack answers to, mV.
struct PackLimits {
    int chargeEnd = 3650;
    int dischargeEnd = 2800;
    int balanceDifference = 30;
    int balanceStart = 3400;
};

class PackModel {
public:
    // 16 cells a board.
    PackModel(const PackOptions &options, int bics);

    // Runs the pack up to `realSeconds` after its start. `watched(i)` says
    // whether the BMC watches cell i (fitted and not masked): only those
    // open the relay and set the lowest cell for balancing.
    template <typename Watched>
    void advanceTo(double realSeconds, const PackLimits &limits, Watched watched) {
        while (realSeconds_ < realSeconds) {
            const double step = std::min(kRealStep, realSeconds - realSeconds_);
            for (std::size_t i = 0; i < cells_.size(); ++i)
                watched_[i] = watched(static_cast<int>(i));
            step_(step, limits);
        }
    }

    double current() const;         // A at the present moment, after the relay
    double profileCurrent() const;  // what the profile asks for now
    int millivolts(int cell) const; // as the frames report it
    bool balancing(int cell) const; // the balancer's bit
    bool relayOpen() const { return chargeOpen_ || dischargeOpen_; }
    double meanSocPct(int firstCells) const; // over the first cells (the installed boards')
    double simulatedSeconds() const { return realSeconds_ * options_.timeScale; }

    // The cell's true values, for tests.
    double capacityAh(int cell) const { return cells_[static_cast<std::size_t>(cell)].capacityAh; }
    double resistanceMohm(int cell) const { return cells_[static_cast<std::size_t>(cell)].resistanceMohm; }
    double socPct(int cell) const { return 100 * cells_[static_cast<std::size_t>(cell)].soc; }

private:
    static constexpr double kRealStep = 0.02;

    struct Cell {
        double soc = 0.6; // 0..1
        double capacityAh = 100;
        double resistanceMohm = 1;
        double leakMa = 0;
        Balancer balancer = Balancer::Ok;
        std::optional<int> fixedMillivolts;
        bool bleeding = false;
    };

    double currentAt(double simSeconds) const;
    double volts(const Cell &c, double amps) const;
    void step_(double realStep, const PackLimits &limits);

    PackOptions options_;
    std::vector<Cell> cells_;
    std::vector<bool> watched_;
    double realSeconds_ = 0;
    bool chargeOpen_ = false;
    bool dischargeOpen_ = false;
};

} // namespace sim
