// The class QV4200: its attributes with their TANGO configuration, its commands, and
// the devices of a server.
#include <cstring>
#include <functional>

#include "device.h"
#include "dvQV4200/instrument_tables.h"
#include "quantity.h"
#include "raw_reply.h"
#include "rows.h"
#include "screen_copy.h"
#include "text.h"

namespace qv4200::tango {
namespace {

using Reader = std::function<void(Device&, Tango::Attribute&)>;
using Writer = std::function<void(Device&, Tango::WAttribute&)>;

// TANGO's configuration of an attribute, as a GUI shows it.
struct Config {
    const char* unit = "";
    const char* standardUnit = nullptr;  // the unit's value in SI, "1" when it is SI
    const char* format = "%6.4g";
    std::string description;
    const char* min = nullptr;
    const char* max = nullptr;
};

void configure(Tango::Attr& attr, const Config& c) {
    Tango::UserDefaultAttrProp p;
    p.set_unit(c.unit);
    p.set_display_unit(c.unit);
    if (c.standardUnit) p.set_standard_unit(c.standardUnit);
    p.set_format(c.format);
    p.set_description(c.description.c_str());
    if (c.min) p.set_min_value(c.min);
    if (c.max) p.set_max_value(c.max);
    attr.set_default_properties(p);
}

class Scalar : public Tango::Attr {
public:
    Scalar(const std::string& name, long type, Reader reader, Writer writer)
        : Tango::Attr(name.c_str(), type, writer ? Tango::READ_WRITE : Tango::READ),
          reader_(std::move(reader)),
          writer_(std::move(writer)) {}
    void read(Tango::DeviceImpl* d, Tango::Attribute& a) override {
        reader_(static_cast<Device&>(*d), a);
    }
    void write(Tango::DeviceImpl* d, Tango::WAttribute& a) override {
        writer_(static_cast<Device&>(*d), a);
    }

private:
    Reader reader_;
    Writer writer_;
};

class Spectrum : public Tango::SpectrumAttr {
public:
    Spectrum(const std::string& name, long type, long maxLength, Reader reader)
        : Tango::SpectrumAttr(name.c_str(), type, maxLength), reader_(std::move(reader)) {}
    void read(Tango::DeviceImpl* d, Tango::Attribute& a) override {
        reader_(static_cast<Device&>(*d), a);
    }

private:
    Reader reader_;
};

class Command : public Tango::Command {
public:
    using Run = std::function<CORBA::Any*(Device&, const CORBA::Any&, Command&)>;
    Command(const char* name, Tango::CmdArgType in, Tango::CmdArgType out, const char* inText,
            const char* outText, Tango::DispLevel level, Run run)
        : Tango::Command(name, in, out, inText, outText, level), run_(std::move(run)) {}
    CORBA::Any* execute(Tango::DeviceImpl* d, const CORBA::Any& in) override {
        return run_(static_cast<Device&>(*d), in, *this);
    }
    using Tango::Command::extract;
    using Tango::Command::insert;

private:
    Run run_;
};

[[noreturn]] void refuse(const std::string& message, const char* origin = "QV4200::write") {
    Tango::Except::throw_exception("QV4200_Refused", message, origin);
}

// A setting's set point is what the instrument has: a GUI then offers the setting as it
// is, also after a change on the instrument's front or by another program.
template <typename T>
void mirrorSetPoint(Tango::Attribute& a, T value) {
    if (a.get_writable() == Tango::READ_WRITE)
        static_cast<Tango::WAttribute&>(a).set_write_value(value);
}

void setDouble(Device& d, Tango::Attribute& a, double value) {
    auto& s = d.slot(a.get_name());
    s.d = value;
    a.set_value(&s.d);
    if (isNoValue(value)) a.set_quality(Tango::ATTR_INVALID);
    mirrorSetPoint(a, s.d);
}

void setShort(Device& d, Tango::Attribute& a, int value) {
    auto& s = d.slot(a.get_name());
    s.s = static_cast<Tango::DevShort>(value);
    a.set_value(&s.s);
    mirrorSetPoint(a, s.s);
}

void setBool(Device& d, Tango::Attribute& a, bool value) {
    auto& s = d.slot(a.get_name());
    s.b = value;
    a.set_value(&s.b);
    mirrorSetPoint(a, s.b);
}

void setString(Device& d, Tango::Attribute& a, std::string value) {
    auto& s = d.slot(a.get_name());
    s.text = std::move(value);
    s.str = s.text.data();
    a.set_value(&s.str);
    mirrorSetPoint(a, s.str);
}

template <typename T>
T written(Tango::WAttribute& a) {
    T value{};
    a.get_write_value(value);
    return value;
}

// What a write names, as the messages quote it: "Range1 3V".
std::string asTyped(Tango::WAttribute& a, const std::string& value) {
    return a.get_name() + " " + value;
}

const acquire::ChannelState& channelOf(Device& d, int ch) {
    return *d.readBack().channels[std::size_t(ch - 1)];
}

// A request that names one channel's setting and leaves its trace as shown.
acquire::Request channelRequest(int ch) {
    acquire::Request r;
    r.channels = {ch};
    r.showChannels = false;
    return r;
}

// A request for the timebase or the trigger: no channel changes.
acquire::Request plainRequest(Device& d) {
    acquire::Request r;
    r.channels = {d.readBack().trigger.source};
    r.showChannels = false;
    return r;
}

// Shows or hides a channel, or sets its automatic bandwidth, through the driver's call
// with the channel's other settings read back.
void verticalSetup(Device& d, int ch, std::optional<bool> shown,
                   std::optional<bool> bandwidthAuto) {
    d.withSession("QV4200::write", [&](qv4200::Session& s, acquire::Acquirer&) {
        const int n[] = {ch};
        acquire::ChannelState c = *acquire::readState(s, n).channels[std::size_t(ch - 1)];
        if (shown) c.displayed = *shown;
        if (bandwidthAuto) c.bandwidthAuto = *bandwidthAuto;
        s.check(
            dvQV4200_verticalSetup(
                s.vi(), static_cast<ViInt16>(ch), c.displayed ? VI_TRUE : VI_FALSE,
                static_cast<ViInt16>(c.coupling), static_cast<ViInt16>(c.probe),
                static_cast<ViInt16>(c.rangeRow), c.offset, c.bandwidthAuto ? VI_TRUE : VI_FALSE),
            "setting up channel " + std::to_string(ch));
    });
}

constexpr std::array<const char*, 3> couplingNames{"AC", "DC", "GND"};

int couplingNamed(Tango::WAttribute& a, const std::string& text) {
    for (std::size_t i = 0; i < couplingNames.size(); ++i)
        if (equalsIgnoringCase(text, couplingNames[i])) return static_cast<int>(i);
    if (equalsIgnoringCase(text, "GRO")) return 2;
    refuse(asTyped(a, text) + ": not a coupling; valid: AC DC GND");
}

struct Measurement {
    const char* name;
    int code;
    const char* unit;
    const char* description;
};
constexpr std::array<Measurement, 8> measurements{{
    {"Frequency", DVQV4200_MEAS_FREQUENCY, "Hz", "frequency"},
    {"Period", DVQV4200_MEAS_PERIOD, "s", "period"},
    {"PeakToPeak", DVQV4200_MEAS_PEAK_TO_PEAK, "V", "peak-to-peak voltage"},
    {"Amplitude", DVQV4200_MEAS_AMPLITUDE, "V", "amplitude (high minus low)"},
    {"Minimum", DVQV4200_MEAS_MIN, "V", "lowest voltage"},
    {"Maximum", DVQV4200_MEAS_MAX, "V", "highest voltage"},
    {"RiseTime", DVQV4200_MEAS_RISE_TIME, "s", "rise time"},
    {"DutyCycle", DVQV4200_MEAS_POSITIVE_DUTY, "%", "positive duty cycle"},
}};

void addChannelAttributes(std::vector<Tango::Attr*>& list, int ch) {
    const std::string n = std::to_string(ch);
    const std::string who = "Channel " + n + "'s ";
    auto add = [&](Tango::Attr* a, const Config& c) {
        configure(*a, c);
        list.push_back(a);
    };
    add(new Scalar(
            "Enabled" + n, Tango::DEV_BOOLEAN,
            [ch](Device& d, Tango::Attribute& a) { setBool(d, a, channelOf(d, ch).displayed); },
            [ch](Device& d, Tango::WAttribute& a) {
                verticalSetup(d, ch, written<Tango::DevBoolean>(a), std::nullopt);
            }),
        {.format = "%d", .description = who + "trace shown (and acquired)"});
    add(new Scalar(
            "Range" + n, Tango::DEV_DOUBLE,
            [ch](Device& d, Tango::Attribute& a) {
                setDouble(d, a, sensitivityFullScale(channelOf(d, ch).rangeRow));
            },
            [ch](Device& d, Tango::WAttribute& a) {
                const double v = written<Tango::DevDouble>(a);
                const std::string typedValue = asTyped(a, typed(v, "V"));
                const RowChoice row = sensitivityRowFor(v);
                if (!row.row) refuse(typedValue + ": " + row.error);
                acquire::Request r = channelRequest(ch);
                r.channel.rangeRow = acquire::Named<int>{*row.row, typedValue};
                d.apply(r);
            }),
        {.unit = "V",
         .standardUnit = "1",
         .format = "%6.4g",
         .description = who + "full-screen range (8 divisions), one of the instrument's rows: "
                              "20mV 40mV 80mV 160mV 400mV 800mV 1.6V 4V 8V 16V 40V 80V ... 8kV "
                              "(the probe decides which)"});
    add(new Scalar(
            "Offset" + n, Tango::DEV_DOUBLE,
            [ch](Device& d, Tango::Attribute& a) { setDouble(d, a, channelOf(d, ch).offset); },
            [ch](Device& d, Tango::WAttribute& a) {
                const double v = written<Tango::DevDouble>(a);
                acquire::Request r = channelRequest(ch);
                r.channel.offset = acquire::Named<double>{v, asTyped(a, typed(v, "V"))};
                d.apply(r);
            }),
        {.unit = "V",
         .standardUnit = "1",
         .format = "%6.4g",
         .description = who + "vertical offset: the voltage on the screen's centre line, "
                              "within the range's limit"});
    add(new Scalar(
            "Coupling" + n, Tango::DEV_STRING,
            [ch](Device& d, Tango::Attribute& a) {
                setString(d, a, couplingNames[std::size_t(channelOf(d, ch).coupling)]);
            },
            [ch](Device& d, Tango::WAttribute& a) {
                const std::string text = written<Tango::DevString>(a);
                acquire::Request r = channelRequest(ch);
                r.channel.coupling = acquire::Named<int>{couplingNamed(a, text), asTyped(a, text)};
                d.apply(r);
            }),
        {.format = "%s", .description = who + "input coupling: AC, DC or GND"});
    add(new Scalar(
            "Probe" + n, Tango::DEV_SHORT,
            [ch](Device& d, Tango::Attribute& a) { setShort(d, a, channelOf(d, ch).probe); },
            [ch](Device& d, Tango::WAttribute& a) {
                const int v = written<Tango::DevShort>(a);
                acquire::Request r = channelRequest(ch);
                r.channel.probe = acquire::Named<int>{v, asTyped(a, std::to_string(v))};
                d.apply(r);
            }),
        {.format = "%d", .description = who + "probe factor: 1, 10, 100 or 1000"});
    add(new Scalar(
            "BandwidthAuto" + n, Tango::DEV_BOOLEAN,
            [ch](Device& d, Tango::Attribute& a) { setBool(d, a, channelOf(d, ch).bandwidthAuto); },
            [ch](Device& d, Tango::WAttribute& a) {
                verticalSetup(d, ch, std::nullopt, written<Tango::DevBoolean>(a));
            }),
        {.format = "%d", .description = who + "automatic bandwidth"});

    auto* waveform = new Spectrum(
        "Waveform" + n, Tango::DEV_DOUBLE, 65536, [ch](Device& d, Tango::Attribute& a) {
            const auto l = d.latest();
            auto& s = d.slot(a.get_name());
            s.values.clear();
            const auto& index = l->traceOf[std::size_t(ch - 1)];
            Tango::AttrQuality quality = Tango::ATTR_INVALID;
            // What the instrument still shows from an acquisition with other settings is
            // no data: invalid, with Stale saying why.
            if (index && !l->acquisition.stale) {
                const auto& t = l->acquisition.traces[*index];
                s.values = t.values;
                quality = t.clipped ? Tango::ATTR_ALARM : Tango::ATTR_VALID;
            }
            struct timeval tv = l->time;
            a.set_value_date_quality(s.values.data(), tv, quality,
                                     static_cast<long>(s.values.size()));
        });
    waveform->set_change_event(true, false);
    waveform->set_archive_event(true, false);
    waveform->set_data_ready_event(true);
    add(waveform, {.unit = "V",
                   .standardUnit = "1",
                   .format = "%6.4g",
                   .description = who + "trace of the latest acquisition, in volts, one value "
                                        "per sample of TimeAxis (invalid while the channel is "
                                        "hidden or the acquisition is stale)"});
    auto* clipped = new Scalar("Clipped" + n, Tango::DEV_BOOLEAN,
                               [ch](Device& d, Tango::Attribute& a) {
                                   const auto l = d.latest();
                                   const auto& index = l->traceOf[std::size_t(ch - 1)];
                                   setBool(d, a, index && l->acquisition.traces[*index].clipped);
                               },
                               {});
    clipped->set_change_event(true, false);
    add(clipped, {.format = "%d",
                  .description = who + "latest trace has samples at the record's full scale "
                                       "(12 divisions from the centre line)"});

    for (const Measurement& m : measurements) {
        add(new Scalar(
                std::string(m.name) + n, Tango::DEV_DOUBLE,
                [ch, code = m.code](Device& d, Tango::Attribute& a) {
                    const double v =
                        d.withSession("QV4200::read", [&](qv4200::Session& s, acquire::Acquirer&) {
                            ViReal64 value = instrument::noValue;
                            s.check(dvQV4200_readMeasurement(s.vi(), static_cast<ViInt16>(code),
                                                             static_cast<ViInt16>(ch - 1), &value,
                                                             static_cast<ViInt16>(ch - 1)),
                                    "reading a measurement");
                            return value;
                        });
                    setDouble(d, a, v);
                },
                {}),
            {.unit = m.unit,
             .standardUnit = "1",
             .format = "%6.4g",
             .description = who + "automatic measurement: " + m.description +
                            " (invalid when the instrument has none)"});
    }
    add(new Scalar("MeterReading" + n, Tango::DEV_DOUBLE,
                   [ch](Device& d, Tango::Attribute& a) {
                       const double v = d.withSession("QV4200::read", [&](qv4200::Session& s,
                                                                          acquire::Acquirer&) {
                           ViReal64 value = instrument::noValue;
                           s.check(dvQV4200_readMeterMeas(s.vi(), static_cast<ViInt16>(ch), &value),
                                   "reading the multimeter");
                           return value;
                       });
                       setDouble(d, a, v);
                   },
                   {}),
        {.format = "%8.5g",
         .description = "The multimeter's reading of input " + n +
                        " in the base unit of its function (V, Ohm, F)"});
}

}  // namespace

DeviceClass* DeviceClass::instance_ = nullptr;

DeviceClass::DeviceClass(std::string& name) : Tango::DeviceClass(name) {
    std::string type = "QV4200 oscilloscope";
    set_type(type);
}

DeviceClass* DeviceClass::init(const char* name) {
    if (instance_ == nullptr) {
        std::string className = name;
        instance_ = new DeviceClass(className);
    }
    return instance_;
}

void DeviceClass::attribute_factory(std::vector<Tango::Attr*>& list) {
    for (int ch = 1; ch <= 4; ++ch) addChannelAttributes(list, ch);
    auto add = [&](Tango::Attr* a, const Config& c) {
        configure(*a, c);
        list.push_back(a);
    };
    add(new Scalar(
            "Timebase", Tango::DEV_DOUBLE,
            [](Device& d, Tango::Attribute& a) {
                setDouble(d, a, d.readBack().secondsPerDivision());
            },
            [](Device& d, Tango::WAttribute& a) {
                const double v = written<Tango::DevDouble>(a);
                const std::string typedValue = asTyped(a, typed(v, "s"));
                const RowChoice row = timebaseRowFor(v);
                if (!row.row) refuse(typedValue + ": " + row.error);
                acquire::Request r = plainRequest(d);
                r.timebaseRow = acquire::Named<int>{*row.row, typedValue};
                d.apply(r);
            }),
        {.unit = "s",
         .standardUnit = "1",
         .format = "%6.4g",
         .description = "Time per division (10 divisions across the screen), one of the "
                        "instrument's rows: 1ns 2ns 5ns ... 200s"});
    add(new Scalar(
            "HorizontalOffset", Tango::DEV_DOUBLE,
            [](Device& d, Tango::Attribute& a) { setDouble(d, a, d.readBack().horizontalOffset); },
            [](Device& d, Tango::WAttribute& a) {
                const double v = written<Tango::DevDouble>(a);
                acquire::Request r = plainRequest(d);
                r.delay = acquire::Named<double>{v, asTyped(a, typed(v, "s"))};
                d.apply(r);
            }),
        {.unit = "s",
         .standardUnit = "1",
         .format = "%6.4g",
         .description = "Time from the trigger to the screen's left edge, -10 to +25 divisions"});
    auto* source = new Scalar(
        "TriggerSource", Tango::DEV_SHORT,
        [](Device& d, Tango::Attribute& a) { setShort(d, a, d.readBack().trigger.source); },
        [](Device& d, Tango::WAttribute& a) {
            const int v = written<Tango::DevShort>(a);
            acquire::Request r = plainRequest(d);
            r.triggerSource = acquire::Named<int>{v, asTyped(a, std::to_string(v))};
            d.apply(r);
        });
    add(source, {.format = "%d",
                 .description = "The channel the edge trigger watches, 1 to 4",
                 .min = "1",
                 .max = "4"});
    add(new Scalar(
            "TriggerLevel", Tango::DEV_DOUBLE,
            [](Device& d, Tango::Attribute& a) { setDouble(d, a, d.readBack().trigger.level); },
            [](Device& d, Tango::WAttribute& a) {
                const double v = written<Tango::DevDouble>(a);
                acquire::Request r = plainRequest(d);
                r.triggerLevel = acquire::Named<double>{v, asTyped(a, typed(v, "V"))};
                d.apply(r);
            }),
        {.unit = "V",
         .standardUnit = "1",
         .format = "%6.4g",
         .description = "The edge trigger's level, -800 V to 800 V"});
    add(new Scalar(
            "TriggerSlope", Tango::DEV_STRING,
            [](Device& d, Tango::Attribute& a) {
                setString(d, a, d.readBack().trigger.rising ? "rising" : "falling");
            },
            [](Device& d, Tango::WAttribute& a) {
                const std::string text = written<Tango::DevString>(a);
                bool rising = true;
                if (equalsIgnoringCase(text, "rising") || equalsIgnoringCase(text, "rise"))
                    rising = true;
                else if (equalsIgnoringCase(text, "falling") || equalsIgnoringCase(text, "fall"))
                    rising = false;
                else
                    refuse(asTyped(a, text) + ": not a slope; valid: rising falling");
                acquire::Request r = plainRequest(d);
                r.rising = acquire::Named<bool>{rising, asTyped(a, text)};
                d.apply(r);
            }),
        {.format = "%s", .description = "The edge trigger's slope: rising or falling"});
    add(new Scalar(
            "TriggerMode", Tango::DEV_STRING,
            [](Device& d, Tango::Attribute& a) {
                setString(d, a, acquire::modeName(d.readBack().trigger.mode()));
            },
            [](Device& d, Tango::WAttribute& a) {
                const std::string text = written<Tango::DevString>(a);
                std::optional<acquire::TriggerMode> mode;
                for (auto m : {acquire::TriggerMode::Normal, acquire::TriggerMode::Auto,
                               acquire::TriggerMode::Single})
                    if (equalsIgnoringCase(text, acquire::modeName(m))) mode = m;
                if (!mode)
                    refuse(asTyped(a, text) + ": not a trigger mode; valid: normal auto single");
                acquire::Request r = plainRequest(d);
                r.triggerMode = acquire::Named<acquire::TriggerMode>{*mode, asTyped(a, text)};
                d.apply(r);
            }),
        {.format = "%s",
         .description = "normal (acquire on a trigger), auto (also without one) or single (arm "
                        "one acquisition; reads back as normal)"});
    add(new Scalar(
            "TriggerHoldoff", Tango::DEV_DOUBLE,
            [](Device& d, Tango::Attribute& a) { setDouble(d, a, d.readBack().trigger.holdoff); },
            [](Device& d, Tango::WAttribute& a) {
                const double v = written<Tango::DevDouble>(a);
                acquire::Request r = plainRequest(d);
                r.holdoff = acquire::Named<double>{v, asTyped(a, typed(v, "s"))};
                d.apply(r);
            }),
        {.unit = "s",
         .standardUnit = "1",
         .format = "%6.4g",
         .description = "Time after a trigger before the next may come, 40 ns to 30 s"});
    add(new Scalar("Running", Tango::DEV_BOOLEAN,
                   [](Device& d, Tango::Attribute& a) { setBool(d, a, d.readBack().running); }, {}),
        {.format = "%d", .description = "Whether the instrument acquires (Run, Stop)"});

    auto* axis =
        new Spectrum("TimeAxis", Tango::DEV_DOUBLE, 65536, [](Device& d, Tango::Attribute& a) {
            const auto l = d.latest();
            struct timeval tv = l->time;
            a.set_value_date_quality(const_cast<double*>(l->timeAxis.data()), tv, Tango::ATTR_VALID,
                                     static_cast<long>(l->timeAxis.size()));
        });
    axis->set_change_event(true, false);
    add(axis, {.unit = "s",
               .standardUnit = "1",
               .format = "%8.5g",
               .description = "The time of each sample of the waveforms, from the trigger"});
    auto* interval = new Scalar("SampleInterval", Tango::DEV_DOUBLE,
                                [](Device& d, Tango::Attribute& a) {
                                    const auto l = d.latest();
                                    setDouble(d, a,
                                              l->acquisition.traces.empty()
                                                  ? 0.0
                                                  : l->acquisition.traces.front().sampleInterval);
                                },
                                {});
    interval->set_change_event(true, false);
    add(interval, {.unit = "s",
                   .standardUnit = "1",
                   .format = "%6.4g",
                   .description = "Time between two samples of the waveforms (the record's)"});
    auto* time = new Scalar("AcquisitionTime", Tango::DEV_DOUBLE,
                            [](Device& d, Tango::Attribute& a) {
                                const auto l = d.latest();
                                setDouble(d, a, l->seconds);
                            },
                            {});
    time->set_change_event(true, false);
    time->set_archive_event(true, false);
    add(time, {.unit = "s",
               .standardUnit = "1",
               .format = "%.6f",
               .description = "When the instrument answered the latest acquisition, in seconds "
                              "since 1970 (UTC); also the waveform events' time"});
    auto* stale = new Scalar(
        "Stale", Tango::DEV_BOOLEAN,
        [](Device& d, Tango::Attribute& a) { setBool(d, a, d.latest()->acquisition.stale); }, {});
    stale->set_change_event(true, false);
    add(stale, {.format = "%d",
                .description = "The waveforms are what the instrument still shows from an "
                               "acquisition with other settings, not a new acquisition"});
}

void DeviceClass::command_factory() {
    auto plain = [this](const char* name, const char* what,
                        const std::function<void(Device&)>& run) {
        command_list.push_back(new Command(name, Tango::DEV_VOID, Tango::DEV_VOID, "", what,
                                           Tango::OPERATOR,
                                           [run](Device& d, const CORBA::Any&, Command& c) {
                                               run(d);
                                               return c.insert();
                                           }));
    };
    auto driver = [](Device& d, const char* what, std::function<ViStatus(ViSession)> call) {
        d.withSession("QV4200::command",
                      [&](qv4200::Session& s, acquire::Acquirer&) { s.check(call(s.vi()), what); });
    };
    plain("Run", "starts acquiring", [driver](Device& d) {
        driver(d, "starting the acquisition",
               [](ViSession vi) { return dvQV4200_runAcquisition(vi, VI_TRUE); });
    });
    plain("Stop", "stops acquiring", [driver](Device& d) {
        driver(d, "stopping the acquisition",
               [](ViSession vi) { return dvQV4200_runAcquisition(vi, VI_FALSE); });
    });
    plain("Single", "arms one acquisition; the device pushes it when it comes",
          [](Device& d) { d.requestSingle(); });
    plain(
        "Autoset", "lets the instrument choose its settings for the signals", [driver](Device& d) {
            driver(d, "running the autoset", [](ViSession vi) { return dvQV4200_runAutoset(vi); });
        });
    plain("Reset", "the instrument's default settings (*RST)", [driver](Device& d) {
        driver(d, "resetting the instrument", [](ViSession vi) { return dvQV4200_reset(vi); });
    });
    command_list.push_back(new Command(
        "ClearErrors", Tango::DEV_VOID, Tango::DEVVAR_STRINGARRAY, "",
        "the entries of the instrument's error queue, which is then empty", Tango::OPERATOR,
        [](Device& d, const CORBA::Any&, Command& c) {
            const auto errors =
                d.withSession("QV4200::ClearErrors", [](qv4200::Session& s, acquire::Acquirer&) {
                    std::vector<std::string> e = instrumentErrors(s);
                    sendCommand(s, "*CLS");
                    return e;
                });
            auto* out = new Tango::DevVarStringArray();
            out->length(static_cast<CORBA::ULong>(errors.size()));
            for (std::size_t i = 0; i < errors.size(); ++i)
                (*out)[static_cast<CORBA::ULong>(i)] = CORBA::string_dup(errors[i].c_str());
            return c.insert(out);
        }));
    command_list.push_back(new Command(
        "Screenshot", Tango::DEV_VOID, Tango::DEVVAR_CHARARRAY, "",
        "a copy of the instrument's screen as a PNG image", Tango::OPERATOR,
        [](Device& d, const CORBA::Any&, Command& c) {
            const auto png =
                d.withSession("QV4200::Screenshot", [](qv4200::Session& s, acquire::Acquirer&) {
                    return bitmapToPng(copyScreen(s, false));
                });
            auto* out = new Tango::DevVarCharArray();
            out->length(static_cast<CORBA::ULong>(png.size()));
            if (!png.empty()) std::memcpy(out->get_buffer(), png.data(), png.size());
            return c.insert(out);
        }));
    auto setup = [this](const char* name, bool save, const char* what) {
        command_list.push_back(new Command(
            name, Tango::DEV_STRING, Tango::DEV_VOID,
            "a setup file name in the instrument's memory, e.g. BENCH.CFG", what, Tango::OPERATOR,
            [name, save](Device& d, const CORBA::Any& in, Command& c) {
                Tango::DevString file = nullptr;
                c.extract(in, file);
                std::string fileName = file ? file : "";
                d.withSession(name, [&](qv4200::Session& s, acquire::Acquirer&) {
                    s.check(
                        dvQV4200_saveSetup(s.vi(), save ? VI_TRUE : VI_FALSE,
                                           DVQV4200_LOCATION_INSTRUMENT, fileName.data(), VI_TRUE),
                        save ? "saving the setup" : "recalling the setup",
                        {{VI_ERROR_PARAMETER4, std::string(name) + " \"" + fileName + "\""}});
                });
                return c.insert();
            }));
    };
    setup("SaveSetup", true,
          "saves the instrument's setup in its memory (replacing one of that name)");
    setup("RecallSetup", false, "recalls a setup saved in the instrument's memory");
    command_list.push_back(new Command(
        "WriteRead", Tango::DEV_STRING, Tango::DEV_STRING, "a raw command, e.g. *IDN?",
        "the reply of a query (a block as its size), empty for a command", Tango::EXPERT,
        [](Device& d, const CORBA::Any& in, Command& c) {
            Tango::DevString text = nullptr;
            c.extract(in, text);
            const std::string command = text ? text : "";
            const std::string reply = d.withSession("QV4200::WriteRead", [&](qv4200::Session& s,
                                                                             acquire::Acquirer&) {
                sendCommand(s, command);
                if (!isQuery(command)) return std::string();
                const Reply r = readReply(s);
                if (r.block)
                    return r.header + " (a block of " + std::to_string(r.data.size()) + " bytes)";
                return r.text;
            });
            return c.insert(static_cast<Tango::ConstDevString>(reply.c_str()));
        }));
}

void DeviceClass::device_factory(const Tango::DevVarStringArray* names) {
    for (CORBA::ULong i = 0; i < names->length(); ++i)
        device_list.push_back(new Device(this, (*names)[i].in()));
    for (CORBA::ULong i = 1; i <= names->length(); ++i) {
        auto* dev = static_cast<Device*>(device_list[device_list.size() - i]);
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(dev);
        else
            export_device(dev, dev->get_name().c_str());
    }
}

}  // namespace qv4200::tango

void Tango::DServer::class_factory() {
    add_class(qv4200::tango::DeviceClass::init("QV4200"));
}
