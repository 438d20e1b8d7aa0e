// A clean game on the fake engine, with helpers that place objects.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fake_engine.h"
#include "game/game_state.h"
#include "game/play_rules.h"

// The member initializer installs a FakeEngine seeded with 7 before the constructor body runs. So
// the world reset and InitPlayState reach only the fake, and their calls are recorded.
class GameTest : public ::testing::Test {
protected:
    GameTest() : engine(std::make_unique<FakeEngine>(7)) {
        Game = GameWorld{};
        Game.Resources.PlayerGraph = 1;  // any valid graph: the fake answers 20 x 20
        // Distinct sound handles let Plays tell each sound apart in the recorded calls.
        Game.Resources.CoinSound = 501, Game.Resources.HitSound = 502, Game.Resources.CannonSound = 503;
        Game.Resources.DashSound = 504, Game.Resources.ReadySound = 505, Game.Resources.BreakSound = 506;
        InitPlayState();
    }

    // The slot is cleared before placing. Kind 1 gets Life 100 and every other kind gets Life 1.
    GameObject& PutEnemy(int slot, float x, float y, int type, int id) {
        GameObject& e = Game.Enemies[slot];
        e = GameObject{};
        e.X = x, e.Y = y, e.Kind = type, e.Id = id;
        e.Life = type == 1 ? 100 : 1;
        e.Width = 48, e.Height = 45, e.HitWidth = 48, e.HitHeight = 45;
        return e;
    }
    // Kind 2 with Life 1 is what ActiveBullets counts. The hit box is 6 x 6 inside the drawn 12 x
    // 12.
    GameObject& PutBullet(int slot, float x, float y, int id, float vx = 0, float vy = 0) {
        GameObject& b = Game.Bullets[slot];
        b = GameObject{};
        b.X = x, b.Y = y, b.Id = id, b.Vx = vx, b.Vy = vy, b.Factor = 1.0f;
        b.Life = 1, b.Kind = 2, b.Width = b.Height = 12, b.HitWidth = b.HitHeight = 6;
        return b;
    }
    GameObject& PutCoin(int slot, float x, float y) {
        GameObject& c = Game.Items[slot];
        c = GameObject{};
        c.X = x, c.Y = y, c.Kind = ITEM_COIN, c.Width = 8, c.Height = 12, c.HitWidth = 8, c.HitHeight = 12;
        c.Factor = 1.015f;
        return c;
    }
    int CountItems(int kind) const {
        int n = 0;
        for (const GameObject& item : Game.Items) n += item.Kind == kind;
        return n;
    }
    // Only Life exactly 1 counts, so a bullet whose Life was set to another value is not active.
    int ActiveBullets() const {
        int n = 0;
        for (const GameObject& b : Game.Bullets) n += b.Life == 1;
        return n;
    }
    // Plays a sound: the fake records "PlaySoundHandle <handle> 1 1".
    int Plays(int sound) const {
        // Only the exact "PlaySoundHandle <sound> 1 1" line counts. A play with other type or
        // start arguments is skipped.
        int n = 0;
        for (const std::string& c : engine->CallsNamed("PlaySoundHandle"))
            n += c == "PlaySoundHandle " + std::to_string(sound) + " 1 1";
        return n;
    }

    // Owning the fake here means its destructor restores the default engine when each test's
    // fixture is destroyed.
    std::unique_ptr<FakeEngine> engine;
};
