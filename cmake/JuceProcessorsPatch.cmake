# The program compiles juce_audio_processors from a copy with some definitions
# replaced, no header changed, each only where the framework still has the code
# it replaces (a JUCE without it is used as it is). Each gives the result it
# gave before, with two exceptions of order that no listener can tell apart but
# a bit-exact comparison can: the graph's new render order sums a node's three
# or more sources in another order (the audio differs by a few units in the
# last place), and MIDI events at the same sample from two sources may reach
# their destination in the other order.
#
# - JUCE 7.0.5's KnownPluginList::recreateFromXml hands each saved type to
#   addType, which compares it with every type already listed and moves them all
#   to put it in front: reading "plugins.xml" takes time with the square of its
#   entries (a list of 20,000 takes minutes). The copy drops the duplicates
#   through a sorted index in one pass and fills the list at once: the types
#   last to first as addType leaves them, a later duplicate's data in the
#   earlier one's place.
# - The graph's render-sequence builder orders the nodes by searching, for every
#   node, all those already placed, and asks at every step, for every buffer in
#   use, whether any later node reads it by walking every later node: a session
#   of 64 channels with 64 plug-ins each took most of a minute to wire. The copy
#   orders the nodes depth-first (each after every node it reads from) and looks
#   up a buffer's later readers in a table made once per build.
# - Every hosted VST3 instance runs a 60 Hz timer of its own to hand parameter
#   changes made on the audio thread to its edit controller. The framework keeps
#   its timers in one array and closes the gap at every stop, so removing a
#   session's thousands of plug-ins took time with the square of their number,
#   and every loaded plug-in woke the program 60 times a second with nothing
#   to do. In the copy all instances share one wake-up: on Linux a pipe that
#   the audio thread writes to when values wait (the message loop then hands
#   them over), elsewhere one timer while any instance exists.
set(juce_processors_source "${JUCE_MODULES_DIR}/juce_audio_processors")
set(patched_processors "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_processors")

set(quadratic_read [=[
        for (auto* e : xml.getChildIterator())
        {
            PluginDescription info;

            if (e->hasTagName ("BLACKLISTED"))
                blacklist.add (e->getStringAttribute ("id"));
            else if (info.loadFromXml (*e))
                addType (info);
        }]=])
set(linear_read [=[
        Array<PluginDescription> loaded;
        std::map<std::tuple<String, int, int>, int> firstIndex;

        for (auto* e : xml.getChildIterator())
        {
            PluginDescription info;

            if (e->hasTagName ("BLACKLISTED"))
            {
                blacklist.add (e->getStringAttribute ("id"));
            }
            else if (info.loadFromXml (*e))
            {
                const auto key = std::make_tuple (info.fileOrIdentifier, info.deprecatedUid, info.uniqueId);
                const auto found = firstIndex.find (key);

                if (found != firstIndex.end())
                {
                    loaded.getReference (found->second) = info;
                }
                else
                {
                    firstIndex.emplace (key, loaded.size());
                    loaded.add (info);
                }
            }
        }

        if (! loaded.isEmpty())
        {
            {
                ScopedLock lock (typesArrayLock);
                types.ensureStorageAllocated (loaded.size());

                for (int i = loaded.size(); --i >= 0;)
                    types.add (loaded.getReference (i));
            }

            sendChangeMessage();
        }]=])

# The connections are a sorted map from each destination to its sources, but
# they are searched with std::equal_range and std::lower_bound over the map's
# own iterators, which step one entry at a time: every lookup by node walked
# the whole map. The copy asks the map and the sets for their bounds instead.
# (Every part replaced must still be found after the parts before it: no two
# parts overlap.)
set(quadratic_matching [=[
        return std::equal_range (sourcesForDestination.cbegin(), sourcesForDestination.cend(), destID, ImplicitNode::compare);]=])
set(linear_matching [=[
        return { sourcesForDestination.lower_bound ({ destID, std::numeric_limits<int>::min() }),
                 sourcesForDestination.upper_bound ({ destID, std::numeric_limits<int>::max() }) };]=])
set(quadratic_connected [=[
            const auto iter = std::lower_bound (pair.second.cbegin(), pair.second.cend(), srcID, ImplicitNode::compare);]=])
set(linear_connected [=[
            const auto iter = pair.second.lower_bound ({ srcID, std::numeric_limits<int>::min() });]=])

# Each node's removal searched every destination for the node among its
# sources, and each node's addition compared its processor with every node's:
# both walk the whole graph, so building or clearing a large session took time
# with the square of its nodes. The copy keeps, beside the map of sources, how
# often each node feeds each destination, and a set of the processors present.
set(quadratic_add_connection [=[
        sourcesForDestination[c.destination].insert (c.source);
        jassert (isConnected (c));
        return true;]=])
set(linear_add_connection [=[
        if (sourcesForDestination[c.destination].insert (c.source).second)
            ++readers[c.source.nodeID][c.destination];

        jassert (isConnected (c));
        return true;]=])
set(quadratic_remove_connection [=[
        const auto iter = sourcesForDestination.find (c.destination);
        return iter != sourcesForDestination.cend() && iter->second.erase (c.source) == 1;]=])
set(linear_remove_connection [=[
        const auto iter = sourcesForDestination.find (c.destination);

        if (iter == sourcesForDestination.cend() || iter->second.erase (c.source) != 1)
            return false;

        forgetReader (c.source.nodeID, c.destination);
        return true;]=])
set(quadratic_remove_illegal [=[
        for (auto& dest : sourcesForDestination)
        {
            const auto initialSize = dest.second.size();
            dest.second = removeIllegalConnections (n, std::move (dest.second), dest.first);
            anyRemoved |= (dest.second.size() != initialSize);
        }]=])
set(linear_remove_illegal [=[
        for (auto& dest : sourcesForDestination)
        {
            for (auto source = dest.second.begin(); source != dest.second.end();)
            {
                if (isConnectionLegal (n, { *source, dest.first }))
                {
                    ++source;
                    continue;
                }

                forgetReader (source->nodeID, dest.first);
                source = dest.second.erase (source);
                anyRemoved = true;
            }
        }]=])
set(quadratic_disconnect_node [=[
        const auto matchingDestinations = getMatchingDestinations (n);
        auto result = matchingDestinations.first != matchingDestinations.second;
        sourcesForDestination.erase (matchingDestinations.first, matchingDestinations.second);

        for (auto& pair : sourcesForDestination)
        {
            const auto range = std::equal_range (pair.second.cbegin(), pair.second.cend(), n, ImplicitNode::compare);
            result |= range.first != range.second;
            pair.second.erase (range.first, range.second);
        }

        return result;]=])
set(linear_disconnect_node [=[
        // What feeds the node.
        const auto matchingDestinations = getMatchingDestinations (n);
        auto result = matchingDestinations.first != matchingDestinations.second;

        for (auto dest = matchingDestinations.first; dest != matchingDestinations.second; ++dest)
            for (const auto& source : dest->second)
                forgetReader (source.nodeID, dest->first);

        sourcesForDestination.erase (matchingDestinations.first, matchingDestinations.second);

        // What the node feeds: only the destinations it is known to reach.
        if (const auto fed = readers.find (n); fed != readers.end())
        {
            for (const auto& entry : fed->second)
            {
                const auto dest = sourcesForDestination.find (entry.first);

                if (dest == sourcesForDestination.end())
                    continue;

                auto& sources = dest->second;
                const auto first = sources.lower_bound ({ n, std::numeric_limits<int>::min() });
                const auto last  = sources.upper_bound ({ n, std::numeric_limits<int>::max() });
                result |= first != last;
                sources.erase (first, last);
            }

            readers.erase (fed);
        }

        return result;]=])
set(quadratic_connections_member [=[
    Map sourcesForDestination;
};]=])
set(linear_connections_member [=[
    Map sourcesForDestination;

    // For each source node: the destinations it feeds, and through how many
    // of its channels. Made from sourcesForDestination and kept with it.
    std::map<NodeID, std::map<NodeAndChannel, int>> readers;

    void forgetReader (NodeID source, const NodeAndChannel& dest)
    {
        const auto fed = readers.find (source);

        if (fed == readers.end())
            return;

        const auto entry = fed->second.find (dest);

        if (entry != fed->second.end() && --entry->second <= 0)
            fed->second.erase (entry);

        if (fed->second.empty())
            readers.erase (fed);
    }
};]=])
set(quadratic_add_node [=[
        if (std::any_of (array.begin(),
                         array.end(),
                         [&] (auto* n) { return n->getProcessor() == newProcessor.get(); }))]=])
set(linear_add_node [=[
        if (processors.count (newProcessor.get()) != 0)]=])
set(quadratic_add_node_insert [=[
        return array.insert ((int) std::distance (array.begin(), iter),
                             new Node { nodeID, std::move (newProcessor) });]=])
set(linear_add_node_insert [=[
        processors.insert (newProcessor.get());
        return array.insert ((int) std::distance (array.begin(), iter),
                             new Node { nodeID, std::move (newProcessor) });]=])
set(quadratic_remove_node [=[
        return iter != array.end() && (*iter)->nodeID == nodeID
             ? array.removeAndReturn ((int) std::distance (array.begin(), iter))
             : nullptr;
    }]=])
set(linear_remove_node [=[
        if (iter == array.end() || (*iter)->nodeID != nodeID)
            return nullptr;

        processors.erase ((*iter)->getProcessor());
        return array.removeAndReturn ((int) std::distance (array.begin(), iter));
    }]=])
set(quadratic_nodes_member [=[
private:
    ReferenceCountedArray<Node> array;
};]=])
set(linear_nodes_member [=[
private:
    ReferenceCountedArray<Node> array;
    std::set<const AudioProcessor*> processors;
};]=])

# The builder's node list and the table of later readers, made together.
set(quadratic_members [=[
    const Array<Node*> orderedNodes;
]=])
set(linear_members [=[
    const Array<Node*> orderedNodes;

    // For every output that some node reads: the steps that read it and the
    // input channel each reads it into, in step order.
    struct Reader { int step; int channel; };
    const std::map<NodeAndChannel, std::vector<Reader>> readers;

    static std::map<NodeAndChannel, std::vector<Reader>> findReaders (const Array<Node*>& ordered, const Connections& c)
    {
        std::map<NodeID, int> stepOf;

        for (int i = 0; i < ordered.size(); ++i)
            stepOf.emplace (ordered.getUnchecked (i)->nodeID, i);

        std::map<NodeAndChannel, std::vector<Reader>> result;

        for (const auto& connection : c.getConnections())
        {
            const auto step = stepOf.find (connection.destination.nodeID);

            if (step == stepOf.end())
                continue;

            // Only what the old search looked at: MIDI into MIDI, audio into
            // one of the reader's own input channels.
            const auto& dest = connection.destination;
            const auto counts = connection.source.isMIDI()
                              ? dest.isMIDI()
                              : (! dest.isMIDI()
                                 && dest.channelIndex < ordered.getUnchecked (step->second)->getProcessor()->getTotalNumInputChannels());

            if (counts)
                result[connection.source].push_back ({ step->second, dest.channelIndex });
        }

        for (auto& entry : result)
            std::sort (entry.second.begin(), entry.second.end(),
                       [] (const Reader& a, const Reader& b) { return a.step < b.step; });

        return result;
    }
]=])

set(quadratic_order [=[
        std::map<NodeID, std::set<NodeID>> nodeParents;

        for (auto& node : n.getNodes())
        {
            const auto nodeID = node->nodeID;
            int insertionIndex = 0;

            for (; insertionIndex < result.size(); ++insertionIndex)
            {
                auto& parents = nodeParents[result.getUnchecked (insertionIndex)->nodeID];

                if (parents.find (nodeID) != parents.end())
                    break;
            }

            result.insert (insertionIndex, node);
            getAllParentsOfNode (nodeID, nodeParents[node->nodeID], nodeParents, c);
        }

        return result;]=])
set(linear_order [=[
        // Depth-first from each node in id order, a node placed once all it
        // reads from is; without a stack of calls, as a chain can be thousands
        // of nodes deep.
        struct Frame
        {
            Node* node;
            std::vector<NodeID> sources;
            size_t next;
        };

        const auto frameFor = [&c] (Node* node) -> Frame
        {
            const auto sources = c.getSourceNodesForDestination (node->nodeID);
            return { node, std::vector<NodeID> (sources.begin(), sources.end()), 0 };
        };

        std::set<NodeID> entered;
        std::vector<Frame> stack;
        result.ensureStorageAllocated (n.getNodes().size());

        for (auto* top : n.getNodes())
        {
            if (! entered.insert (top->nodeID).second)
                continue;

            stack.push_back (frameFor (top));

            while (! stack.empty())
            {
                auto& frame = stack.back();

                if (frame.next < frame.sources.size())
                {
                    const auto source = frame.sources[frame.next++];

                    if (entered.insert (source).second)
                        if (auto sourceNode = n.getNodeForId (source))
                            stack.push_back (frameFor (sourceNode.get()));
                }
                else
                {
                    result.add (frame.node);
                    stack.pop_back();
                }
            }
        }

        return result;]=])

set(quadratic_needed_later [=[
        while (stepIndexToSearchFrom < orderedNodes.size())
        {
            auto* node = orderedNodes.getUnchecked (stepIndexToSearchFrom);

            if (output.isMIDI())
            {
                if (inputChannelOfIndexToIgnore != midiChannelIndex
                    && c.isConnected ({ { output.nodeID, midiChannelIndex },
                                        { node->nodeID,  midiChannelIndex } }))
                    return true;
            }
            else
            {
                for (int i = 0; i < node->getProcessor()->getTotalNumInputChannels(); ++i)
                    if (i != inputChannelOfIndexToIgnore && c.isConnected ({ output, { node->nodeID, i } }))
                        return true;
            }

            inputChannelOfIndexToIgnore = -1;
            ++stepIndexToSearchFrom;
        }

        return false;]=])
set(linear_needed_later [=[
        ignoreUnused (c);
        const auto found = readers.find (output);

        if (found == readers.end())
            return false;

        // Only the last readers can be at or after the step; at the step
        // itself, the one input channel given is not counted.
        const auto& steps = found->second;

        for (auto r = steps.rbegin(); r != steps.rend() && r->step >= stepIndexToSearchFrom; ++r)
            if (r->step > stepIndexToSearchFrom || r->channel != inputChannelOfIndexToIgnore)
                return true;

        return false;]=])

set(quadratic_init [=[
        : orderedNodes (createOrderedNodeList (n, c))
    {]=])
set(linear_init [=[
        : orderedNodes (createOrderedNodeList (n, c)),
          readers (findReaders (orderedNodes, c))
    {]=])

set(quadratic_dispatcher [=[
class EditControllerParameterDispatcher  : private Timer
{
public:
    ~EditControllerParameterDispatcher() override { stopTimer(); }
]=])
set(linear_dispatcher [=[
class EditControllerParameterDispatcher
{
    // What every instance shares: on Linux one pipe whose reading end the
    // message loop watches, written once per batch of values from the audio
    // thread (no allocation, no lock, no wait); elsewhere, or without a pipe,
    // one 60 Hz timer. Either flushes every instance.
    struct Shared  : private Timer
    {
        Shared()
        {
           #if JUCE_LINUX || JUCE_BSD
            if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) == 0)
            {
                LinuxEventLoop::registerFdCallback (fds[0], [this] (int fd)
                {
                    char bytes[64];
                    while (::read (fd, bytes, sizeof (bytes)) > 0) {}
                    pending = false;
                    flushAll();
                });
            }
            else
            {
                fds[0] = fds[1] = -1;
            }
           #endif
        }

        ~Shared() override
        {
            stopTimer();
           #if JUCE_LINUX || JUCE_BSD
            if (fds[0] >= 0)
            {
                LinuxEventLoop::unregisterFdCallback (fds[0]);
                ::close (fds[0]);
                ::close (fds[1]);
            }
           #endif
        }

        void add (EditControllerParameterDispatcher* d)
        {
            const ScopedLock sl (lock);
            members.insert (d);

            if (fds[0] < 0 && ! isTimerRunning())
                startTimerHz (60);
        }

        void remove (EditControllerParameterDispatcher* d)
        {
            const ScopedLock sl (lock);
            members.erase (d);

            if (members.empty())
                stopTimer();
        }

        // Audio thread.
        void wake()
        {
           #if JUCE_LINUX || JUCE_BSD
            if (fds[1] >= 0 && ! pending.exchange (true))
            {
                const char byte = 0;
                [[maybe_unused]] const auto written = ::write (fds[1], &byte, 1);
            }
           #endif
        }

        void timerCallback() override
        {
            flushAll();
        }

        void flushAll()
        {
            const ScopedLock sl (lock);

            // A flush that ends its own instance does not break the walk.
            for (auto it = members.begin(); it != members.end();)
                (*it++)->flush();
        }

        CriticalSection lock;
        std::set<EditControllerParameterDispatcher*> members;
        std::atomic<bool> pending { false };
        int fds[2] { -1, -1 };
    };

    SharedResourcePointer<Shared> shared;

    void startTimerHz (int)                 { shared->add (this); }

public:
    ~EditControllerParameterDispatcher()    { shared->remove (this); }
]=])
# A value set off the message thread wakes the shared flush.
set(quadratic_dispatcher_push [=[
        else
            cache.set (index, value);
]=])
set(linear_dispatcher_push [=[
        else
        {
            cache.set (index, value);
            shared->wake();
        }
]=])
set(quadratic_dispatcher_callback [=[
private:
    void timerCallback() override
    {
        flush();
    }

    CachedParamValues cache;]=])
set(linear_dispatcher_callback [=[
private:
    CachedParamValues cache;]=])

# Each file is written with its parts replaced only where every part of it is
# found as it was; otherwise the file is the framework's own. An entry is
# "<file>|<part>,<part>...".
set(patched_files
    "scanning/juce_KnownPluginList.cpp|read"
    "processors/juce_AudioProcessorGraph.cpp|matching,connected,add_connection,remove_connection,remove_illegal,disconnect_node,connections_member,add_node,add_node_insert,remove_node,nodes_member,members,order,needed_later,init"
    "format_types/juce_VST3PluginFormat.cpp|dispatcher,dispatcher_push,dispatcher_callback")

set(any_patched FALSE)
foreach(entry ${patched_files})
    string(REGEX REPLACE "[|,]" ";" entry "${entry}")
    list(GET entry 0 file)
    list(REMOVE_AT entry 0)
    file(READ "${juce_processors_source}/${file}" code)
    set(all_found TRUE)
    foreach(part ${entry})
        string(FIND "${code}" "${quadratic_${part}}" at)
        if(at LESS 0)
            set(all_found FALSE)
        endif()
    endforeach()
    if(all_found)
        set(any_patched TRUE)
        foreach(part ${entry})
            string(REPLACE "${quadratic_${part}}" "${linear_${part}}" code "${code}")
            string(FIND "${code}" "${linear_${part}}" at)
            if(at LESS 0)
                message(FATAL_ERROR "the framework copy lost its part \"${part}\" in ${file}")
            endif()
        endforeach()
    endif()
    get_filename_component(name "${file}" NAME)
    set(patched_code_${name} "${code}")
endforeach()

if(any_patched)
    morvade_copy_patched_module("${juce_processors_source}" "${patched_processors}"
        "scanning/juce_KnownPluginList.cpp" "${patched_code_juce_KnownPluginList.cpp}"
        "processors/juce_AudioProcessorGraph.cpp" "${patched_code_juce_AudioProcessorGraph.cpp}"
        "format_types/juce_VST3PluginFormat.cpp" "${patched_code_juce_VST3PluginFormat.cpp}")
    set_source_files_properties("${juce_processors_source}/juce_audio_processors.cpp" PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(morvade_juce PRIVATE "${patched_processors}/juce_audio_processors.cpp")
endif()
