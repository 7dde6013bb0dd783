// The administration module's configuration model beside Augeas' Httpd lens
// on the same files: a 10 000-line configuration (a main file with four
// Includes, virtual hosts, directory sections, continuations, comments) read
// into a tree, and one edited directive committed to disk.
#include <augeas.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "adminconf.h"
#include "benchutil.h"
#include "coreshim.h"

namespace {

std::string g_dir;

void spit(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// About n lines of virtual hosts with their sections.
std::string hosts(int n, int first) {
    std::string out;
    int lines = 0;
    for (int h = first; lines < n; ++h) {
        std::string name = "host" + std::to_string(h);
        out += "# " + name + "\n<VirtualHost 10.0.0." + std::to_string(h % 250) + ":80>\n"
               "ServerName " + name + ".example\nDocumentRoot /srv/" + name + "\n"
               "AddType text/html \\\n    .shtml .html\n\n"
               "<Directory /srv/" + name + "/docs>\nOptions Indexes FollowSymLinks\n"
               "Order allow,deny\nAllow from all\n<Files \"*.cgi\">\nSetHandler cgi-script\n</Files>\n"
               "</Directory>\n</VirtualHost>\n";
        lines += 18;
    }
    return out;
}

void make_files() {
    char tmpl[] = "/tmp/adminconf-bench-XXXXXX";
    g_dir = mkdtemp(tmpl);
    std::string main = "ServerRoot " + g_dir + "\nPort 80\n";
    for (int i = 0; i < 4; ++i) {
        spit(g_dir + "/part" + std::to_string(i) + ".conf", hosts(2000, i * 200));
        main += "Include part" + std::to_string(i) + ".conf\n";
    }
    main += hosts(2000, 900) + "Timeout 300\n";
    spit(g_dir + "/httpd.conf", main);
}

void BuildTreePyx(benchmark::State& state) {
    for (auto _ : state) {
        adminshim::AdminRequest s(g_dir);
        if (!s.build()) {
            state.SkipWithError("no tree");
            return;
        }
    }
}
BENCHMARK(BuildTreePyx)->Unit(benchmark::kMillisecond);

augeas* open_augeas() {
    augeas* aug = aug_init("/", nullptr, AUG_NO_MODL_AUTOLOAD);
    aug_set(aug, "/augeas/load/Httpd/lens", "Httpd.lns");
    aug_set(aug, "/augeas/load/Httpd/incl[last()+1]", (g_dir + "/httpd.conf").c_str());
    for (int i = 0; i < 4; ++i)
        aug_set(aug, "/augeas/load/Httpd/incl[last()+1]", (g_dir + "/part" + std::to_string(i) + ".conf").c_str());
    return aug;
}

void LoadAugeas(benchmark::State& state) {
    for (auto _ : state) {
        augeas* aug = open_augeas();
        if (!aug || aug_load(aug) != 0) {
            state.SkipWithError("augeas failed");
            return;
        }
        aug_close(aug);
    }
}
BENCHMARK(LoadAugeas)->Unit(benchmark::kMillisecond);

void CommitPyx(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* s = new adminshim::AdminRequest(g_dir);
        ac_obj* root = s->build();
        std::string text = "Timeout " + std::to_string(300 + (++n % 2));
        state.ResumeTiming();
        if (!root || ac_insert_directive(s->r, root, "&", text.c_str(), 0x05) != 0 ||
            ac_update_files(s->r, 0) != 0) {
            state.SkipWithError("commit failed");
            delete s;
            return;
        }
        state.PauseTiming();
        delete s;
        state.ResumeTiming();
    }
}
BENCHMARK(CommitPyx)->Unit(benchmark::kMillisecond);

void SaveAugeas(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        augeas* aug = open_augeas();
        aug_load(aug);
        std::string value = std::to_string(300 + (++n % 2));
        std::string path = "/files" + g_dir + "/httpd.conf/directive[.='Timeout']/arg";
        state.ResumeTiming();
        if (aug_set(aug, path.c_str(), value.c_str()) != 0 || aug_save(aug) != 0) {
            state.SkipWithError("augeas save failed");
            aug_close(aug);
            return;
        }
        state.PauseTiming();
        aug_close(aug);
        state.ResumeTiming();
    }
}
BENCHMARK(SaveAugeas)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchutil::TimeReporter {
public:
    RatioReporter() : TimeReporter(isatty(1) ? OO_ColorTabular : OO_Tabular, Keep::FinishedIterations) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        print_pair("tree of a 10 000-line configuration", "BuildTreePyx", "LoadAugeas", 5.0);
        print_pair("commit of one edited directive", "CommitPyx", "SaveAugeas", 1.0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    make_files();
    RatioReporter reporter;
    int rc = benchutil::run_benchmarks(argc, argv, reporter);
    std::system(("rm -rf " + g_dir).c_str());
    return rc;
}
