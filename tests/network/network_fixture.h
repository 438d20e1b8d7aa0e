// A started network with its own Log.txt (lines without the time prefix),
// a listening record, and a check that every tracked block the test made is
// gone once the network has been terminated.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "network_setup.h"
#include "system/services/log.h"

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = "net-" + std::to_string(getpid());
        std::filesystem::create_directory(name);
        runDirectory_ = std::filesystem::absolute(name);
        char directory[MAX_PATH];
        GetCurrentDirectoryA(sizeof(directory), directory);
        SetLogDirectory((std::string(directory) + "\\" + name).c_str());
        EngineLog.LogOff = 0;
        EngineLog.DatedName = 0;
        EngineLog.NoTimePrefix = 1;
        InitLogFile();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);  // the peers' own start
        blocksBefore_ = TrackedMemory.BlockCount;
        ASSERT_EQ(network_setup::StartNetWork(), 0);
    }
    void TearDown() override {
        DeleteAllHttpHandles();
        TerminateNetWork();
        for (SOCKET s : peers_) closesocket(s);
        EXPECT_EQ(TrackedMemory.BlockCount, blocksBefore_) << "tracked blocks left behind";
        WSACleanup();
        SetNetWorkMaxMessageSize(NETWORK_DEFAULT_MAX_MESSAGE_SIZE);
        SetLogDirectory(nullptr);
        EngineLog.NoTimePrefix = 0;
        std::filesystem::remove_all(runDirectory_);
    }

    // Lines written since the last call, without CR LF.
    std::vector<std::string> NewLogLines() {
        std::ifstream in(runDirectory_ / "Log.txt", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t start = logRead_;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        logRead_ = start;
        return lines;
    }

    // A listening record and a peer connected to it, accepted into a handle.
    int AcceptPeer(SOCKET* peer) {
        if (port_ < 0) port_ = network_setup::Listen();
        *peer = network_setup::PeerConnect(port_);
        if (*peer == INVALID_SOCKET) return -1;
        peers_.push_back(*peer);
        const int before = NetWorkSystem.HandleList.Head.Next->Id;
        if (!network_setup::PumpUntil([&] { return NetWorkSystem.HandleList.Head.Next->Id != before; }))
            return -1;
        return network_setup::NewestHandle();
    }
    void ClosePeer(SOCKET s) {
        closesocket(s);
        std::erase(peers_, s);
    }
    SOCKET TrackPeer(SOCKET s) {
        peers_.push_back(s);
        return s;
    }

    int port_ = -1;
    std::vector<SOCKET> peers_;

private:
    std::filesystem::path runDirectory_;
    std::size_t logRead_ = 0;
    int blocksBefore_ = 0;
};
