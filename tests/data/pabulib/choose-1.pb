META
key;value
description;One project each
budget;10
vote_type;choose-1
rule;greedy
PROJECTS
project_id;cost;name
a;6;Alpha
b;4;Beta
c;5;Gamma
VOTES
voter_id;vote;age
1;a;30
2;a;41
3;b;22
4;c;57
5;;19