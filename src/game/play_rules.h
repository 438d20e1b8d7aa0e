// The play screen's rules: one play frame and the spawners it uses. Every
// engine call goes through the `Engine` table (random numbers, sounds, the
// player's graph size); everything else is plain arithmetic on `Game`.
#pragma once

#include "game_state.h"

void InitPlayState();
// One play frame: the rules in their fixed order, then the frame's drawing.
void UpdatePlayScene();

void UpdatePlayer();
void UpdatePlayTimers();
void UpdateEnemies();
void UpdateItems();
void UpdateBullets();
void UpdateDashEnergy();
void ProcessPlayCollisions();
void UpdateEnemySpawner();

// x and y are whole pixels.
void SpawnEnemy(int x, int y, int type);
void FireBulletFan(const GameObject& source, int angle, int count, int step, float speed, float factor);
void SpawnCoins(int x, int y, int count);
void SpawnSparks(int x, int y, int count);
void SpawnRing(int x, int y, int radius);
void SpawnScorePopup(int x, int y, int value);
enum ExplosionKind : int { EXPLOSION_SMALL = 1, EXPLOSION_BIG = 2 };
void SpawnExplosion(int x, int y, int kind);

int CheckObjectsOverlap(const GameObject& a, const GameObject& b);
float GetPointDistance(float x1, float y1, float x2, float y2);
float DegreesToRadians(float degrees);

// The fixed rule that picks a fan's size and speed from the level.
int FanBulletCount(int level);
float FanBulletSpeed(int level);
