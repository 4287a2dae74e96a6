var T = 1;
