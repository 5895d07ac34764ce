#pragma once
// What the player's point conversions and the display's bounds ask of objects drawn through a 3D
// projection: whether an object is one, and points between its own plane and the stage. Filled by
// the library of cached surfaces, which keeps the 3D transforms (InstallPlayerProjection), and
// `moved` by the script bindings; without them every object is flat.

class SObject;

struct PlayerProjection {
    // Whether the object draws through its 3D transform.
    static inline bool (*isThreeD)(const SObject* object) = nullptr;
    // A stage point (twips, before the stage matrix) to the point of the object's own plane
    // (twips) that projects onto it; false when none does.
    static inline bool (*toPlane)(const SObject* object, double stageX, double stageY, double* x, double* y) = nullptr;
    // A point of the object's own plane (twips) to where it shows on the stage (twips, before the
    // stage matrix); false when it lies on or behind the viewer.
    static inline bool (*toStage)(const SObject* object, double x, double y, double* stageX, double* stageY) = nullptr;
    // The object's own 3D matrix, 16 values column by column (twips); false when it has none.
    static inline bool (*matrixOf)(const SObject* object, double matrix[16]) = nullptr;
    // Puts the translation of the object's own 3D matrix at the point (twips), the rest kept.
    static inline void (*moveTo)(SObject* object, double x, double y, double z) = nullptr;
    // Told once a drag moved an object's 3D matrix, so that script's view of the matrix follows;
    // installed by the script bindings.
    static inline void (*moved)(SObject* object) = nullptr;
};
