// The driver lands here once the game bootstrap exists.
