#include "command_posterior.hpp"

#include <pocketsphinx.h>

#include <algorithm>

namespace tf::speech {
namespace {

// A lattice link that stands for a command: the command and its frames.
struct CommandLink {
    const std::string* command = nullptr; // none: garbage, silence or a filler
    int first = 0;
    int last = 0;
};

CommandLink commandLink(ps_lattice_t* lattice, ps_latlink_t* link,
                        const std::map<std::string, std::string>& wordOfToken)
{
    const char* token = ps_latlink_word(lattice, link);
    const auto command = token == nullptr ? wordOfToken.end() : wordOfToken.find(token);
    if (command == wordOfToken.end())
        return {};
    int16 start = 0;
    const int end = ps_latlink_times(link, &start);
    return CommandLink{&command->second, start, end};
}

} // namespace

std::vector<CommandPosterior>
commandPosteriors(ps_lattice_t* lattice, const std::map<std::string, std::string>& wordOfToken,
                  const std::vector<std::string>& words, double acousticScale)
{
    std::vector<CommandPosterior> result(words.size());
    if (lattice == nullptr || words.empty())
        return result;
    const auto scale = static_cast<float32>(acousticScale);
    ps_latlink_t* last = ps_lattice_bestpath(lattice, nullptr, 1.0, scale);
    if (last == nullptr)
        return result;
    ps_lattice_posterior(lattice, nullptr, scale);

    // The commands on the best path, in the lattice's own frame numbers (the
    // decoder's segmentation counts from the start of the stream).
    std::vector<CommandLink> spans;
    std::vector<std::string> onPath;
    for (ps_latlink_t* link = last; link != nullptr; link = ps_latlink_pred(link)) {
        const CommandLink command = commandLink(lattice, link, wordOfToken);
        if (command.command == nullptr)
            continue;
        spans.push_back(command);
        onPath.push_back(*command.command);
    }
    std::reverse(spans.begin(), spans.end());
    std::reverse(onPath.begin(), onPath.end());
    if (onPath != words)
        return result;

    // Per command and frame: the posterior mass of its own command and of
    // every other one. Every path through the lattice covers each frame
    // once, so the mass of all words at a frame sums to one.
    logmath_t* logmath = ps_lattice_get_logmath(lattice);
    std::vector<std::vector<double>> own(spans.size()), rival(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto frames =
            static_cast<std::size_t>(std::max(spans[i].last - spans[i].first + 1, 1));
        own[i].assign(frames, 0.0);
        rival[i].assign(frames, 0.0);
    }
    for (ps_latnode_iter_t* node = ps_latnode_iter(lattice); node != nullptr;
         node = ps_latnode_iter_next(node)) {
        for (ps_latlink_iter_t* exit = ps_latnode_exits(ps_latnode_iter_node(node));
             exit != nullptr; exit = ps_latlink_iter_next(exit)) {
            ps_latlink_t* link = ps_latlink_iter_link(exit);
            const CommandLink command = commandLink(lattice, link, wordOfToken);
            if (command.command == nullptr)
                continue;
            const double posterior = logmath_exp(logmath, ps_latlink_prob(lattice, link, nullptr));
            for (std::size_t i = 0; i < spans.size(); ++i) {
                auto& mass = *command.command == words[i] ? own[i] : rival[i];
                const int from = std::max(command.first, spans[i].first);
                const int to = std::min(command.last, spans[i].last);
                for (int f = from; f <= to; ++f)
                    mass[static_cast<std::size_t>(f - spans[i].first)] += posterior;
            }
        }
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
        double sum = 0;
        for (const double p : own[i])
            sum += std::min(p, 1.0);
        result[i].own = sum / static_cast<double>(own[i].size());
        result[i].rival = std::min(*std::max_element(rival[i].begin(), rival[i].end()), 1.0);
    }
    return result;
}

} // namespace tf::speech
