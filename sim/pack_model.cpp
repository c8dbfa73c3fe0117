#include "pack_model.h"

#include <QByteArrayList>

#include <cmath>
#include <random>

namespace sim {

namespace {

struct CurvePoint {
    double soc;
    double volts;
};

// Typical rest curves of the two chemistries, from published discharge data
// at room temperature: LFP's long flat middle between its knees, NMC's steady slope.
constexpr CurvePoint kLfp[] = {
    {0.00, 2.50}, {0.02, 2.90}, {0.05, 3.10}, {0.10, 3.20}, {0.20, 3.25},
    {0.30, 3.28}, {0.40, 3.29}, {0.50, 3.30}, {0.60, 3.31}, {0.70, 3.32},
    {0.80, 3.33}, {0.90, 3.35}, {0.95, 3.38}, {0.98, 3.42}, {1.00, 3.55},
};
constexpr CurvePoint kNmc[] = {
    {0.00, 3.00}, {0.05, 3.30}, {0.10, 3.45}, {0.20, 3.55}, {0.30, 3.62}, {0.40, 3.68},
    {0.50, 3.74}, {0.60, 3.80}, {0.70, 3.88}, {0.80, 3.96}, {0.90, 4.06}, {1.00, 4.20},
};

template <std::size_t N> double interpolate(const CurvePoint (&curve)[N], double soc) {
    if (soc <= curve[0].soc)
        return curve[0].volts;
    for (std::size_t i = 1; i < N; ++i)
        if (soc <= curve[i].soc) {
            const CurvePoint &a = curve[i - 1];
            const CurvePoint &b = curve[i];
            return a.volts + (b.volts - a.volts) * (soc - a.soc) / (b.soc - a.soc);
        }
    return curve[N - 1].volts;
}

std::optional<double> number(const QByteArray &text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

double openCircuitVolts(Chemistry chemistry, double soc) {
    return chemistry == Chemistry::Lfp ? interpolate(kLfp, soc) : interpolate(kNmc, soc);
}

std::optional<std::vector<CurrentPoint>> parseCurrentProfile(const QByteArray &text, QByteArray *why) {
    std::vector<CurrentPoint> points;
    for (const QByteArray &item : text.split(',')) {
        const QByteArrayList parts = item.split('@');
        const auto amps = parts.size() == 2 ? number(parts[0].trimmed()) : std::nullopt;
        const auto at = parts.size() == 2 ? number(parts[1].trimmed()) : std::nullopt;
        if (!amps || !at || *at < 0) {
            *why = "'" + item + "' is not AMPS@SECONDS";
            return std::nullopt;
        }
        if (points.empty() && *at != 0) {
            *why = "the first point is at 0 s";
            return std::nullopt;
        }
        if (!points.empty() && *at <= points.back().at) {
            *why = "times must ascend ('" + item + "')";
            return std::nullopt;
        }
        points.push_back({*amps, *at});
    }
    return points;
}

std::optional<CellOverride> parseCellOverride(const QByteArray &text, QByteArray *why) {
    const auto fail = [why](const QByteArray &reason) {
        *why = reason;
        return std::nullopt;
    };
    const QByteArrayList head = text.split(':');
    if (head.size() != 3)
        return fail("expected BIC:CELL:key=value,...");
    bool ok1 = false, ok2 = false;
    CellOverride c;
    c.bic = head[0].toInt(&ok1);
    c.cell = head[1].toInt(&ok2);
    if (!ok1 || c.bic < 1 || c.bic > 253)
        return fail("the BIC must be 1 to 253");
    if (!ok2 || c.cell < 1 || c.cell > 16)
        return fail("the cell must be 1 to 16");
    for (const QByteArray &pair : head[2].split(',')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        if (key == "balancer") {
            if (value == "ok")
                c.balancer = Balancer::Ok;
            else if (value == "stuck-on")
                c.balancer = Balancer::StuckOn;
            else if (value == "dead")
                c.balancer = Balancer::Dead;
            else
                return fail("balancer must be ok, stuck-on or dead");
            continue;
        }
        const auto n = number(value);
        if (key == "r" && n && *n >= 0)
            c.resistanceMohm = *n;
        else if (key == "c" && n && *n > 0)
            c.capacityAh = *n;
        else if (key == "leak" && n && *n >= 0)
            c.leakMa = *n;
        else if (key == "soc" && n && *n >= 0 && *n <= 100)
            c.socPct = *n;
        else if (key == "v" && n && *n >= 0 && *n <= 65535 && *n == std::floor(*n))
            c.fixedMillivolts = static_cast<int>(*n);
        else if (key == "r" || key == "c" || key == "leak" || key == "soc" || key == "v")
            return fail("'" + pair + "': r and leak take 0 or more, c more than 0, soc 0 to 100, v whole mV");
        else
            return fail("unknown key '" + key + "' (r, c, leak, soc, balancer, v)");
    }
    return c;
}

PackModel::PackModel(const PackOptions &options, int bics)
    : options_(options), cells_(static_cast<std::size_t>(bics) * 16), watched_(cells_.size(), true) {
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> within(-options.spreadPct / 100, options.spreadPct / 100);
    for (Cell &c : cells_) {
        c.soc = options.socPct / 100;
        c.capacityAh = options.capacityAh * (1 + within(random));
        c.resistanceMohm = options.resistanceMohm * (1 + within(random));
    }
    for (const CellOverride &o : options.cells) {
        const auto i = static_cast<std::size_t>((o.bic - 1) * 16 + o.cell - 1);
        if (i >= cells_.size())
            continue;
        Cell &c = cells_[i];
        c.resistanceMohm = o.resistanceMohm.value_or(c.resistanceMohm);
        c.capacityAh = o.capacityAh.value_or(c.capacityAh);
        c.leakMa = o.leakMa.value_or(c.leakMa);
        c.soc = o.socPct ? *o.socPct / 100 : c.soc;
        c.balancer = o.balancer.value_or(c.balancer);
        c.fixedMillivolts = o.fixedMillivolts;
    }
}

double PackModel::currentAt(double t) const {
    const std::vector<CurrentPoint> &p = options_.current;
    if (p.empty())
        return 0;
    const double period = p.back().at;
    if (period <= 0 || t >= period * options_.repeat)
        return p.back().amps;
    const double within = std::fmod(t, period);
    double amps = p.front().amps;
    for (const CurrentPoint &point : p)
        if (point.at <= within)
            amps = point.amps;
    return amps;
}

double PackModel::profileCurrent() const {
    return currentAt(simulatedSeconds());
}

double PackModel::current() const {
    const double amps = profileCurrent();
    if ((amps > 0 && chargeOpen_) || (amps < 0 && dischargeOpen_))
        return 0;
    return amps;
}

double PackModel::volts(const Cell &c, double amps) const {
    return openCircuitVolts(options_.chemistry, c.soc) + amps * c.resistanceMohm / 1000;
}

int PackModel::millivolts(int cell) const {
    const Cell &c = cells_[static_cast<std::size_t>(cell)];
    if (c.fixedMillivolts)
        return *c.fixedMillivolts;
    return static_cast<int>(std::lround(volts(c, current()) * 1000));
}

bool PackModel::balancing(int cell) const {
    return cells_[static_cast<std::size_t>(cell)].bleeding;
}

double PackModel::meanSocPct(int firstCells) const {
    const auto n = std::min(static_cast<std::size_t>(std::max(firstCells, 0)), cells_.size());
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += cells_[i].soc;
    return n == 0 ? 0 : 100 * sum / static_cast<double>(n);
}

void PackModel::step_(double realStep, const PackLimits &limits) {
    const double simStep = realStep * options_.timeScale;
    const double mid = simulatedSeconds() + simStep / 2;
    const double asked = currentAt(mid);
    // A request to go the other way closes the relay a limit opened.
    if (asked < 0)
        chargeOpen_ = false;
    if (asked > 0)
        dischargeOpen_ = false;
    const double amps = (asked > 0 && chargeOpen_) || (asked < 0 && dischargeOpen_) ? 0 : asked;

    int lowest = INT32_MAX;
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (watched_[i] && !cells_[i].fixedMillivolts)
            lowest = std::min(lowest, millivolts(static_cast<int>(i)));
    const double hours = simStep / 3600;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        Cell &c = cells_[i];
        const int mv = millivolts(static_cast<int>(i));
        switch (c.balancer) {
        case Balancer::Ok:
            c.bleeding = watched_[i] && mv >= lowest + limits.balanceDifference && mv >= limits.balanceStart;
            break;
        case Balancer::StuckOn:
            c.bleeding = true;
            break;
        case Balancer::Dead:
            c.bleeding = false;
            break;
        }
        const double drawnMa = c.leakMa + (c.bleeding ? options_.balanceMa : 0);
        c.soc = std::clamp(c.soc + (amps - drawnMa / 1000) * hours / c.capacityAh, 0.0, 1.0);
    }
    realSeconds_ += realStep;

    // A watched cell at its end voltage opens the relay for that direction, as a BMC does.
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (!watched_[i] || cells_[i].fixedMillivolts)
            continue;
        const int mv = static_cast<int>(std::lround(volts(cells_[i], amps) * 1000));
        if (amps > 0 && mv >= limits.chargeEnd)
            chargeOpen_ = true;
        if (amps < 0 && mv <= limits.dischargeEnd)
            dischargeOpen_ = true;
    }
}

} // namespace sim
