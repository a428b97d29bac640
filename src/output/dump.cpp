#include "output/dump.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/files.h"

namespace rv {

namespace {

// A raw file of a dump and the field view it holds.
struct RawFile {
    const char* name;
    int view;
    const char* quantity;  // name in fields.xmf
};

// The raw files of the case's mode and age setting, in the order they are written.
std::vector<RawFile> rawFilesFor(const CaseParameters& cs) {
    std::vector<RawFile> files = {{"ufld.raw", kViewU, "u"},
                                  {"vfld.raw", kViewV, "v"},
                                  {"wfld.raw", kViewW, "w"},
                                  {"pfld.raw", kViewP, "p"}};
    if (cs.cmode == 1) {
        files.push_back({"rfld.raw", kViewRho, "rho"});
        files.push_back({"tfld.raw", kViewT, "T"});
    }
    files.push_back({"yfld.raw", kViewY, "massfr"});
    if (cs.ageFlag) files.push_back({"afld.raw", kViewAge, "age"});
    return files;
}

bool writeRaw(const std::string& path, const Field3D* field) {
    AtomicFile file(path);
    if (!file.isOpen()) return false;
    // An empty field leaves an empty file.
    if (field && !field->empty()) file.write(field->data, field->size() * sizeof(double));
    return file.commit();
}

// Reads exactly `count` doubles; false on a short read.
bool readRaw(const std::string& path, std::vector<double>& values, std::size_t count) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    values.resize(count);
    const bool ok = std::fread(values.data(), sizeof(double), count, f) == count;
    std::fclose(f);
    return ok;
}

}  // namespace

bool outputsSkipped(const CaseParameters& cs, int ts) {
    return ts > cs.latts || (cs.sts > 0 && ts == cs.sts);
}

bool isFigureStep(const CaseParameters& cs, int ts) {
    return ts == 0 || ts == cs.latts || (cs.nfig > 0 && ts % cs.nfig == 0);
}

bool isDumpStep(const CaseParameters& cs, int ts) {
    return ts == 0 || ts == cs.latts || (cs.nfile > 0 && ts % cs.nfile == 0);
}

std::string figurePath(int ts) {
    char name[40];
    std::snprintf(name, sizeof name, "./figs/%08d.jpg", ts);
    return name;
}

bool writeDump(const CaseParameters& cs, const FieldViews& fields, int ts, double time) {
    const std::string folder = dumpFolder(ts);
    if (!makeDirectories(folder)) return false;
    const std::string infoPath = folder + "/info.txt";
    // Until the new info.txt is in place the folder does not count as a dump.
    std::remove(infoPath.c_str());
    bool ok = true;
    std::vector<XdmfField> described;
    for (const RawFile& raw : rawFilesFor(cs)) {
        ok = writeRaw(folder + "/" + raw.name, fields[raw.view]) && ok;
        if (fields.has(raw.view)) described.push_back({raw.quantity, raw.name});
    }
    ok = writeRaw(folder + "/bc.raw", fields[kViewDisplay]) && ok;
    if (fields.has(kViewDisplay)) described.push_back({"bc", "bc.raw"});
    if (!ok) return false;
    const DumpInfo info = dumpInfoFor(cs, cs.deltat, time);
    // The description is extra: a dump stays a dump without it.
    writeFileAtomic(folder + "/fields.xmf", formatDumpXdmf(info, cs, described));
    return writeFileAtomic(infoPath, formatDumpInfo(info));
}

OutputReport writeOutputs(CaseParameters& cs, VizSettings& viz, LogState& logs,
                          const FieldViews& fields, int ts, double time, FigureSink* figures) {
    OutputReport report;
    if (outputsSkipped(cs, ts)) return report;
    // Each writer runs; any of them writing also saves the settings.
    const bool probe = writeProbeLog(cs, viz, logs, fields, ts, time);
    const bool force = writeForceLog(cs, viz, logs, ts, time);
    const bool heat = writeHeatLossLog(cs, viz, logs, ts, time);
    report.logLine = probe || force || heat;
    report.figure = isFigureStep(cs, ts);
    report.dump = isDumpStep(cs, ts);
    if (report.logLine || report.figure || report.dump) {
        vizFile(cs, viz, 1);
        report.vizSaved = true;
    }
    if (report.figure && figures) {
        makeDirectories("./figs");
        report.figureFailed = !figures->saveFigure(figurePath(ts), kFigureQuality);
    }
    if (report.dump) report.dumpFailed = !writeDump(cs, fields, ts, time);
    return report;
}

bool dumpExists(int k) {
    const std::string path = dumpFolder(k) + "/info.txt";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

int readDump(CaseParameters& cs, int number, const FieldViews& fields, double& time) {
    const std::string folder = dumpFolder(number);
    const std::optional<std::string> text = readFile(folder + "/info.txt");
    if (!text) return -1;
    const std::optional<DumpInfo> info = parseDumpInfo(*text);
    if (!info) return -1;
    // The stored step lets an adaptive run continue smoothly; a step fixed in param.txt holds.
    if (!cs.fixedTimeStep) cs.deltat = info->deltat;
    time = info->time;
    if (!extentsMatch(*info, cs)) return -1;
    // A stored grid beyond any array this program allocates is not a dump of it.
    constexpr int kMaxExtent = 1 << 20;
    if (info->nx < 1 || info->ny < 1 || info->nz < 1 || info->nx > kMaxExtent ||
        info->ny > kMaxExtent || info->nz > kMaxExtent)
        return -1;
    const std::size_t storedCount = static_cast<std::size_t>(info->nx) *
                                    static_cast<std::size_t>(info->ny) *
                                    static_cast<std::size_t>(info->nz);
    const bool sameGrid =
        info->cmode == cs.cmode && info->nx == cs.nx && info->ny == cs.ny && info->nz == cs.nz;

    // Every raw file that is present must hold the stored grid before any field changes.
    std::vector<RawFile> present;
    for (const RawFile& raw : rawFilesFor(cs)) {
        Field3D* field = fields[raw.view];
        if (!field || field->empty()) continue;
        const std::string path = folder + "/" + raw.name;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) continue;
        std::fclose(f);
        if (fileSize(path) != static_cast<std::int64_t>(storedCount * sizeof(double))) return -1;
        present.push_back(raw);
    }

    // One file at a time through one buffer; the sizes are known to fit, so only an I/O
    // error during the read can stop the load part-way.
    std::vector<double> values;
    for (const RawFile& raw : present) {
        if (!readRaw(folder + "/" + raw.name, values, storedCount)) return -1;
        Field3D& field = *fields[raw.view];
        if (sameGrid)
            std::memcpy(field.data, values.data(), storedCount * sizeof(double));
        else
            interpolateStoredField(values, *info, cs, field.data);
    }
    return 1;
}

}  // namespace rv
