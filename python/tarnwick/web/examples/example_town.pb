META
key;value
description;A made-up town: seven projects, twelve voters
country;Nowhere
unit;Example Town
instance;2026
num_projects;7
num_votes;12
budget;1000
vote_type;approval
rule;equalshares/add1
currency;EUR
PROJECTS
project_id;cost;votes;name;selected
p1;400;6;Playground on Market Square;1
p2;250;5;Trees along the river path;1
p3;300;4;Bicycle racks at the station;0
p4;120;4;Benches in the old park;1
p5;500;3;Skate park;0
p6;80;3;Book exchange boxes;1
p7;150;2;Community garden;1
VOTES
voter_id;vote
v1;p1,p2
v2;p1,p2,p4
v3;p1,p4
v4;p1,p3
v5;p1,p5
v6;p1,p6
v7;p2,p3
v8;p2,p3,p6
v9;p2,p5
v10;p3,p4,p7
v11;p4,p5,p6
v12;p7
